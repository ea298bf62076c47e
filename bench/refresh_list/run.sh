#!/usr/bin/env bash
# Builds and runs the refreshable-list benchmark offscreen. The argument is the number of rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_refresh_list
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1
QT_QPA_PLATFORM=offscreen "$build/bench/refresh_list/bench_refresh_list" "${1:-3}"
