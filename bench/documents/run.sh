#!/usr/bin/env bash
# Builds and runs the document reader benchmark at pixel ratio 3 (a phone). Extra arguments go to
# it: --pages 20,100,300 (page counts)  --rounds R (default 5). BENCH_SMOKE=1: 20 pages, one round.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_documents >/dev/null
build=${BUILD_DIR:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config \
  QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=3 "$build/bench/documents/bench_documents" --folder "$work" "$@"
