#!/usr/bin/env bash
# Installs the Debian packages the project needs; only what is missing, so a warm machine starts fast.
# With --bench also the peers the benchmarks compare against (nginx, smbclient), whose own services
# are kept from starting.
set -euo pipefail
bench=0
[[ "${1:-}" == "--bench" ]] && bench=1

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev libsqlite3-dev sqlite3
  qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev qt6-multimedia-dev gstreamer1.0-plugins-good
  libsmbclient-dev samba libuid-wrapper libnss-wrapper libcpp-httplib-dev libcurl4-openssl-dev libicu-dev
  libssl-dev zlib1g-dev fonts-wqy-microhei tzdata
  libqt6svg6 qt6-translations-l10n
  curl python3 openssl ca-certificates
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-tools
  clang-14 libclang-rt-14-dev llvm-14
)

if ((bench)); then packages+=(nginx smbclient); fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  # A package's service (nginx would listen on every interface) must not start on install.
  made_policy=0
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    made_policy=1
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if ((made_policy)); then $SUDO rm -f /usr/sbin/policy-rc.d; fi
fi
