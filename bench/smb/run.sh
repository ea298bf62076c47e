#!/usr/bin/env bash
# Builds and runs the SMB throughput benchmark; installs Samba's command-line client when missing.
# Needs root (the Samba fixture adds its test user). Extra arguments go to the benchmark.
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
"$root/scripts/build.sh" --target bench_smb_transfer
build=${BUILD_DIR:-$root/build}
QT_QPA_PLATFORM=offscreen "$build/bench/smb/bench_smb_transfer" "$@"
