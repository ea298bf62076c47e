#!/usr/bin/env bash
# Building the picture timeline's day groups of 20,000 photos, page by page as the NAS sends them,
# against the floor: one stable sort of the same records into the same order that reads each date
# once (what a program that only lists the photos newest first would write). Project and floor
# alternate, each on fresh copies of the same records made just before its clock, and must give the
# same order; medians of the wall times and of each side's processor time per photo are printed.
# Options: the number of pairs (default 21), the number of photos (default 20000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_my_pictures >/dev/null
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one pair over 500 photos.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 500
"$build/bench/my_pictures/bench_my_pictures" "${1:-21}" "${2:-20000}" | python3 "$root/bench/lib/report.py"
