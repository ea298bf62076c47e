#!/usr/bin/env bash
# Recording 10,000 upload and 10,000 download rows through the transfer database against the SQLite
# library in the same process storing the same rows (same pragmas, one prepared insert per table,
# one transaction: what a program that only keeps the rows would do). Project and peer alternate
# on fresh files, both files must hold the same rows, medians are printed. Both run on the one
# processor the benchmark starts on: this machine's processors do not all run at one speed.
# Then the first start after an update: a file of schema 2 with 1,000,000 finished uploads and
# 1,000,000 finished downloads upgraded as the lists first read it, against the SQLite library
# running the same upgrade and list starts; the longest UI-thread stall meanwhile (goal: at most
# 50 ms) is printed as "ratio transfer-upgrade-1000000-stall" (50 ms over it).
# Options: the number of rounds (default 5), the number of rows per table (default 10000); then the
# upgrade's rounds (default 3) and rows per table (default 1000000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_transfer_db bench_transfer_upgrade
build=${BUILD_DIR:-$root/build}
record=("${1:-5}" "${2:-10000}")
upgrade=("${3:-3}" "${4:-1000000}")
# BENCH_SMOKE=1: one round over a few hundred rows, each.
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then
  record=(1 300)
  upgrade=(1 300)
fi
# A throwaway home, temporary folder included: a log line can land after a run's documents folder
# is removed, and would make it again.
source "$root/scripts/test-env.sh"
QT_QPA_PLATFORM=offscreen "$build/bench/transfer_db/bench_transfer_db" "${record[@]}"
QT_QPA_PLATFORM=offscreen "$build/bench/transfer_db/bench_transfer_upgrade" "${upgrade[@]}"
