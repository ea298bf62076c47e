#!/usr/bin/env bash
# 256 MiB through the download manager over HTTP against curl -o on the same ranged transfer
# address, and over SMB against smbclient get on the same share (the Samba fixture runs smbd as
# the user: no root). Peers: curl and smbclient are what a user reaches for to fetch one file over HTTP or
# SMB; each is the plain transfer without a task, partial file or row, so it is the floor. They are
# timed by their own figures (curl's total time, smbclient's average rate, its -b set to the
# module's 4 MiB read size), as the manager is connected before its clock starts. Project and peer
# alternate, every file is compared byte for byte, medians of the pairs are printed.
# Options: --size-mib N (default 256), --pairs N (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh" --bench
size=256
pairs=5
# BENCH_SMOKE=1: one pair of a few MiB, to see that it builds, runs and checks its bytes.
[[ "${BENCH_SMOKE:-}" == 1 ]] && size=4 pairs=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size-mib) size=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_download >/dev/null
build=${BUILD_DIR:-$root/build}
# A throwaway home, temporary folder included: a log line can land after a run's documents folder
# is removed, and would make it again.
source "$root/scripts/test-env.sh"
{
  QT_QPA_PLATFORM=offscreen "$build/bench/download/bench_download" http "$size" "$pairs"
  QT_QPA_PLATFORM=offscreen "$build/bench/download/bench_download" smb "$size" "$pairs"
} | python3 "$root/bench/lib/report.py"
