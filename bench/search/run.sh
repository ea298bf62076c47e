#!/usr/bin/env bash
# Search and highlight over 5,000 hits against the bare decode of the same answer.
# Option: the number of pairs (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_search >/dev/null
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one pair.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1
"$build/bench/search/bench_search" "${1:-7}" | python3 "$root/bench/lib/report.py"
