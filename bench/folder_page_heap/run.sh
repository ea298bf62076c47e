#!/usr/bin/env bash
# The heap the folder page leaves behind: 1,000 opens and closes of the folder page of a signed-in
# session over the fake operator (first listing in, page closed and gone), after a warm-up of 50,
# in blocks that alternate with a plain list page of the same names through the same navigator.
# Prints the heap in use at opens 50, 100, 250, 500 and 1,000, each side's growth per open and time
# per open, and "ratio folder-page-heap-1000 <256 B / the page's growth per open>".
# Option: the number of opens (default 1000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_folder_page_heap >/dev/null
build=${BUILD_DIR:-$root/build}
opens=${1:-1000}
# BENCH_SMOKE=1: a few blocks past the warm-up.
[[ "${BENCH_SMOKE:-}" == 1 ]] && opens=150
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/tmp" && chmod 700 "$work/run"
# Temporary folders too: the log's last lines land after the page's documents folder is removed.
HOME=$work TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config \
  XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=offscreen "$build/bench/folder_page_heap/bench_folder_page_heap" "$opens"
