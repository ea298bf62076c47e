#!/usr/bin/env bash
# A search answer of 5,000 hits: its decode alone, and decode, listing and the highlight of the
# first screen, each against QJsonDocument::fromJson of the same answer, the least any decoder pays.
# Project and peer alternate; every hit must decode and list in order; medians are printed.
# Option: the number of pairs (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_search >/dev/null
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one pair.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1
"$build/bench/search/bench_search" "${1:-7}" | python3 "$root/bench/lib/report.py"
