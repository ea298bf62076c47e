#!/usr/bin/env bash
# An upload through the upload manager (2 MiB pieces, the NAS's MD5 check and the rename) against
# one `curl --data-binary` POST of the same file to the same fake transfer server, alternately;
# every upload is compared byte for byte. Options: --size-mib N (default 256), --pairs N (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_upload >/dev/null
build=${BUILD_DIR:-$root/build}
size=256
pairs=3
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size-mib) size=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
QT_QPA_PLATFORM=offscreen "$build/bench/upload/bench_upload" http "$size" "$pairs" | grep --line-buffered -v '>>>' | python3 "$root/bench/lib/report.py"
