#!/usr/bin/env bash
# 256 MiB through the download manager over HTTP against curl -o on the same ranged transfer
# address, and over SMB against smbclient get on the same share (needs root for the Samba
# fixture). Peers are timed by their own figures (curl's total time, smbclient's average rate), as the
# manager is connected before its clock starts. Options: --size-mib N (default 256), --pairs N (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
status=$(dpkg-query -W -f='${Status}' smbclient 2>/dev/null || true)
if [[ "$status" != "install ok installed" ]]; then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends smbclient curl
fi
size=256
pairs=5
while [[ $# -gt 0 ]]; do
  case "$1" in
    --size-mib) size=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_download >/dev/null
build=${BUILD_DIR:-$root/build}
{
  QT_QPA_PLATFORM=offscreen "$build/bench/download/bench_download" http "$size" "$pairs"
  QT_QPA_PLATFORM=offscreen "$build/bench/download/bench_download" smb "$size" "$pairs"
} | python3 "$root/bench/lib/report.py"
