#!/usr/bin/env bash
# Runs one libFuzzer target of fuzz/ for a number of seconds: scripts/fuzz.sh NAME SECONDS.
# Starts from the seed corpus in the tree; new inputs go to a scratch copy, so the tree only
# changes when a crash input is added to fuzz/NAME/corpus by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: scripts/fuzz.sh NAME SECONDS}
seconds=${2:-60}
build=${BUILD_DIR:-$root/build-asan}
source "$root/scripts/sanitize-env.sh"
if [[ ! -x "$build/fuzz/fuzz_$name" ]]; then
  BUILD_DIR=$build "$root/scripts/build.sh" --target "fuzz_$name"
fi
work=$(mktemp -d /tmp/nas-fuzz-"$name".XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/home"
cp "$root/fuzz/$name/corpus/"* "$work/corpus/"
echo "fuzz: $name for $seconds s"
# HOME and the log folder point into the scratch folder; a crash leaves its input in the build folder.
HOME=$work/home "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz/$name-" "$work/corpus"
