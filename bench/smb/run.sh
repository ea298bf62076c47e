#!/usr/bin/env bash
# SMB transfers against Samba's smbclient, four parallel downloads in one process against four
# processes, and a 64 KiB seek read during a download. Needs root (the Samba fixture adds its test
# user); installs smbclient when missing. Options: --size-mib N (default 128), --parallel-mib N
# (default 64), --pairs N.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
status=$(dpkg-query -W -f='${Status}' smbclient 2>/dev/null || true)
if [[ "$status" != "install ok installed" ]]; then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends smbclient
fi
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_smb_transfer >/dev/null
build=${BUILD_DIR:-$root/build}
QT_QPA_PLATFORM=offscreen python3 "$root/bench/smb/run.py" --build "$build" "$@" | python3 "$root/bench/lib/report.py"
