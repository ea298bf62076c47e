#!/usr/bin/env bash
# Recording 10,000 library assets through the backup's data source against the SQLite library in
# the same process storing the same rows (same pragmas, one prepared insert, one transaction: what
# a program that only keeps the records would do), then a timed scan of a large album. Project and
# peer alternate on fresh files, both files must hold the same rows, medians are printed. Both run
# on the one processor the benchmark starts on: this machine's processors do not all run at one speed.
# Options: the number of rounds (default 5), the number of assets (default 10000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_photo_backup
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round over a few hundred assets.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 300
# A throwaway home, temporary folder included: a log line can land after a run's documents folder
# is removed, and would make it again.
source "$root/scripts/test-env.sh"
QT_QPA_PLATFORM=offscreen "$build/bench/photo_backup/bench_photo_backup" "$@"
