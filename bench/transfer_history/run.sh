#!/usr/bin/env bash
# Both transfer lists over 10,000, 100,000 and 1,000,000 finished rows each, against the floor: the
# SQLite library reading the same windows by key through the same indexes. Each size measures the
# first screen (transfer-list-<N>, with the heap in use it added), a jump to the end of both lists
# (transfer-history-end-<N>), a jump to their middle (transfer-history-middle-<N>, goal at 1,000,000:
# at least 0.8 of the floor, which walks the same keys in one statement) with the longest UI stall
# of each jump beside it (stall_ms), and a whole scroll (transfer-history-scroll-<N>); sides
# alternate, medians and how each figure grows with N are printed.
# Options: the number of rounds (default 9 at up to 100,000 rows, where a jump takes a fraction of a
# millisecond and three rounds do not settle its median, 3 at a million), then the sizes (default
# 10000 100000 1000000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_transfer_history >/dev/null
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round at tiny sizes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 50 500
# A throwaway home, temporary folder included: a log line can land after a size's documents folder
# is removed.
source "$root/scripts/test-env.sh"
"$build/bench/transfer_history/bench_transfer_history" "$@" |
  python3 "$root/bench/lib/report.py"
