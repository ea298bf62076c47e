#!/usr/bin/env bash
# Installs what is missing, builds, starts the fake operator and opens the demo host app with the module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
# The demo's runtime and temporary files stay in the user's cache beside its state, never in /tmp: a
# session's own runtime folder is kept (a display needs it), and Qt is given one when there is none.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/nas-demo
mkdir -p "$cache/tmp"
export TMPDIR=$cache/tmp
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  mkdir -p "$cache/runtime"
  chmod 700 "$cache/runtime"
  export XDG_RUNTIME_DIR=$cache/runtime
fi
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$build/example/nimvara_example" "$@"
