#!/usr/bin/env bash
# A pick of 1,000, 10,000 and 100,000 files handed to the upload manager (rows stored, listed and
# started) until its first piece reaches the transfer server, against the floor: the SQLite library
# storing the same rows in one transaction into a file it opened beforehand and closes after, then
# one HTTP post of the same piece to a loopback receiver. Sides alternate per size; medians, the CPU
# per queued file, the longest stall of the UI thread while the project queues (goal: at most 50 ms,
# printed as a ratio of the goal to it) and the heap held per queued file (goal: at most 1 KiB,
# printed as a ratio of the goal to it) are printed, and how each grows with the size.
# Options: the number of rounds (default 3), then the sizes (default 1000 10000 100000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_upload_queue >/dev/null
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round at tiny sizes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 20 200
# A throwaway home, temporary folder included: a log line can land after a run's documents folder
# is removed.
source "$root/scripts/test-env.sh"
"$build/bench/upload_queue/bench_upload_queue" "$@" |
  python3 "$root/bench/lib/report.py"
