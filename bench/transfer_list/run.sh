#!/usr/bin/env bash
# A download tab of 10,000 rows under progress updates against a plain QListView over a 10,000-row
# model receiving the same updates (the least Qt paints for them): longest UI-thread stall and UI
# CPU. Rounds alternate which goes first, both must show the last progress, medians are printed.
# Options: the number of rounds (default 3), the run length per side in ms (default 10000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_transfer_list
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round of one second a side.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 1000
QT_QPA_PLATFORM=offscreen "$build/bench/transfer_list/bench_transfer_list" "${1:-3}" "${2:-10000}"
