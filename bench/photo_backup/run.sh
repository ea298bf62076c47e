#!/usr/bin/env bash
# Builds and runs the photo-backup benchmark. Extra arguments go to the benchmark (the number of
# rounds).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_photo_backup
build=${BUILD_DIR:-$root/build}
QT_QPA_PLATFORM=offscreen "$build/bench/photo_backup/bench_photo_backup" "$@"
