#!/usr/bin/env bash
# Installs the Debian packages the project needs; only what is missing, so a warm machine starts fast.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qcoro-qt6-dev libsqlite3-dev sqlite3
  qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev qt6-multimedia-dev gstreamer1.0-plugins-good
  libsmbclient-dev samba libcpp-httplib-dev libicu-dev libssl-dev zlib1g-dev fonts-wqy-microhei
  libqt6svg6
  curl python3
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-tools
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
