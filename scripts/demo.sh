#!/usr/bin/env bash
# Installs what is missing, builds, starts the fake operator and opens the demo host app with the module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$build/example/nimvara_example" "$@"
