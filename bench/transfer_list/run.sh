#!/usr/bin/env bash
# Builds and runs the transfer-list benchmark offscreen. The argument is the number of rounds (3 by default)
# (each round runs the tab and a plain list view, 10 s each, under the same progress updates).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_transfer_list
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round of one second a side.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 1000
QT_QPA_PLATFORM=offscreen "$build/bench/transfer_list/bench_transfer_list" "${1:-3}" "${2:-10000}"
