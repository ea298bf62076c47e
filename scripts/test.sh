#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel, headless. CI then runs the
# same suite under the sanitizers and the fuzz targets (scripts/test-sanitizers.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
"$root/scripts/check-coroutines.py"
"$root/scripts/check-test-waits.py"
"$root/scripts/build.sh"
source "$root/scripts/test-env.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@")
