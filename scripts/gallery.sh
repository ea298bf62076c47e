#!/usr/bin/env bash
# Builds the widget gallery and renders every common widget and state at pixel ratio 1 and 2 into
# PNG files (offscreen). Usage: scripts/gallery.sh [folder] [scene-name filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/gallery}
"$root/scripts/build.sh" --target widget_gallery >/dev/null
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 0700 -p "$tmp/run"
for ratio in 1 2; do
  QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QT_SCALE_FACTOR=$ratio HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run" \
    XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" \
    "$build/tests/gallery/widget_gallery" "$out" "${2:-}" >/dev/null 2> >(grep -v propagateSizeHints >&2)
done
echo "$out"
