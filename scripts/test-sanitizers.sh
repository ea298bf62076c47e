#!/usr/bin/env bash
# The suite built by clang with AddressSanitizer and UndefinedBehaviorSanitizer (any report fails
# it), then each fuzz target for FUZZ_SECONDS (20 by default). CI runs it after scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
asan_dir=${ASAN_BUILD_DIR:-$root/build-asan}
(
  source "$root/scripts/test-env.sh"
  source "$root/scripts/sanitize-env.sh"
  BUILD_DIR=$asan_dir "$root/scripts/build.sh"
  cd "$asan_dir"
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
)

for target in "$root"/fuzz/*/; do
  BUILD_DIR=$asan_dir "$root/scripts/fuzz.sh" "$(basename "$target")" "${FUZZ_SECONDS:-20}"
done
