#!/usr/bin/env bash
# Paging folders of 1,000, 10,000, 50,000 and 100,000 entries sorted by name: every answer of 100
# rows decoded and placed by the folder view model and taken in by the list's model, against the
# floor: the same answers decoded the same way, each name keyed once as it arrives, each page sorted
# by the same order and merged into the sorted entries (binary search, one pass). Project and floor
# alternate; both must end on the same order. Prints the whole paging and the first and last pages' cost at each size, the CPU per
# entry, "ratio folder-paging-50000 <floor / project>" and the last page's cost over the first's.
# Option: the number of rounds (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_folder_paging >/dev/null
build=${BUILD_DIR:-$root/build}
rounds=${1:-3}
sizes="1000 10000 50000 100000"
# BENCH_SMOKE=1: one round, small folders (the 50,000 line then comes from 2,000 entries).
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then rounds=1; sizes="1000 2000"; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config \
  QT_QPA_PLATFORM=offscreen "$build/bench/folder_paging/bench_folder_paging" "$rounds" $sizes
