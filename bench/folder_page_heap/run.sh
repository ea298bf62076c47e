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
# A throwaway home, temporary folder included: the log's last lines land after the page's
# documents folder is removed.
source "$root/scripts/test-env.sh"
"$build/bench/folder_page_heap/bench_folder_page_heap" "$opens"
