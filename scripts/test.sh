#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in parallel, headless: first the GCC build,
# then the same suite built by clang with AddressSanitizer and UndefinedBehaviorSanitizer (any
# report fails it), then each fuzz target for a short fixed time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
"$root/scripts/check-coroutines.py"
"$root/scripts/build.sh"
source "$root/scripts/test-env.sh"
(cd "${BUILD_DIR:-$root/build}" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@")

asan_dir=${ASAN_BUILD_DIR:-$root/build-asan}
(
  source "$root/scripts/sanitize-env.sh"
  BUILD_DIR=$asan_dir "$root/scripts/build.sh"
  cd "$asan_dir"
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
)

for target in "$root"/fuzz/*/; do
  BUILD_DIR=$asan_dir "$root/scripts/fuzz.sh" "$(basename "$target")" "${FUZZ_SECONDS:-20}"
done
