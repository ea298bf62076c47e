#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel, headless. CI then runs the
# same suite under the sanitizers and the fuzz targets (scripts/test-sanitizers.sh). A skipped case
# that tests/allowed-skips.txt does not list fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
"$root/scripts/check-coroutines.py"
"$root/scripts/check-test-waits.py"
"$root/scripts/build.sh"
source "$root/scripts/test-env.sh"
build=${BUILD_DIR:-$root/build}
# Only this run's reports count for the skip check: a suite not run this time has none.
rm -f "$build"/testhome/*.txt
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@") || status=$?
# A case that skipped fails the run unless tests/allowed-skips.txt lists it with its reason.
"$root/scripts/check-skips.sh" "$build" || { ((status)) || status=1; }
exit $status
