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
  libssl-dev zlib1g-dev libglib2.0-dev fonts-wqy-microhei tzdata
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
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      # Installing packages takes root: say what is missing and who must install it.
      {
        echo "install-deps: these Debian packages are missing: ${missing[*]}"
        echo "install-deps: installing them needs root; $(id -un) is not root and sudo is not installed."
        echo "install-deps: ask the machine's administrator to run, as root:"
        echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
        echo "install-deps: (or $0${1:+ $1} as root), then run this again."
      } >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  # A package's service (nginx would listen on every interface) must not start on install. The stop
  # file goes again however this ends (a failed or interrupted apt-get included): left behind, it
  # would keep the services of every later package from starting.
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
