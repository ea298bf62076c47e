#!/usr/bin/env bash
# Builds and runs the photo-backup benchmark. Extra arguments go to the benchmark (the number of
# rounds).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_photo_backup
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round over a few hundred assets.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1 300
QT_QPA_PLATFORM=offscreen "$build/bench/photo_backup/bench_photo_backup" "$@"
