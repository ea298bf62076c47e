#!/usr/bin/env bash
# Opening the upload list and the download list over 1,000, 10,000 and 100,000 finished rows each
# (until the first screen's rows can be drawn) against the floor: the SQLite library reading what
# that screen needs from the same records (the counts of each section, the rows held whole, and
# one window of the history in list order). Sides alternate; medians, the memory each opening
# added (goal at 100,000: at most 50 MB) and how both grow are printed.
# Options: the number of rounds (default 3), then the sizes (default 1000 10000 100000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_transfer_history >/dev/null
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round at tiny sizes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 50 500
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  QT_QPA_PLATFORM=offscreen "$build/bench/transfer_history/bench_transfer_history" "$@" |
  python3 "$root/bench/lib/report.py"
