#!/usr/bin/env bash
# Builds and runs the transfer-list benchmark offscreen. The argument is the number of rounds (3 by default)
# (each round runs the tab and a plain list view, 10 s each, under the same progress updates).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_transfer_list
build=${BUILD_DIR:-$root/build}
QT_QPA_PLATFORM=offscreen "$build/bench/transfer_list/bench_transfer_list" "${1:-3}"
