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
# The scratch folder lives in the build folder, so nothing of a run stays outside the checkout even
# when the run is killed before its clean-up.
mkdir -p "$build/fuzz"
work=$(mktemp -d "$build/fuzz/work-$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/home" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
cp "$root/fuzz/$name/corpus/"* "$work/corpus/"
echo "fuzz: $name for $seconds s"
# HOME, the XDG folders and the temporary folder point into the scratch folder; a crash leaves its
# input in the build folder.
HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/home/.cache \
  XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share TMPDIR=$work/tmp \
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/$name-" "$work/corpus"
