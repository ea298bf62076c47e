#!/usr/bin/env bash
# An upload through the upload manager (2 MiB pieces, the NAS's MD5 check and the rename) against
# the floor on the same server, alternately: over HTTP one streamed `curl -T` POST of the same file
# to the same fake transfer server (curl's own time), over SMB `smbclient put` to the same smbd
# share (needs root for the Samba fixture). Every upload is compared byte for byte.
# Options: --size-mib N (default 256, or UPLOAD_BENCH_SIZE_MIB), --pairs N (default 5),
# --only http|smb.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh" --bench
size=${UPLOAD_BENCH_SIZE_MIB:-256}
pairs=5
modes=(http smb)
# BENCH_SMOKE=1: one pair of a few MiB, to see that it builds, runs and checks its bytes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && size=4 pairs=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size-mib) size=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --only) modes=("$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_upload >/dev/null
build=${BUILD_DIR:-$root/build}
for mode in "${modes[@]}"; do
  QT_QPA_PLATFORM=offscreen "$build/bench/upload/bench_upload" "$mode" "$size" "$pairs"
done | grep --line-buffered -v '>>>' | python3 "$root/bench/lib/report.py"
