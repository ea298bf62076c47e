#!/usr/bin/env bash
# The suite built by clang with AddressSanitizer and UndefinedBehaviorSanitizer (any report fails
# it; so does a skipped case that tests/allowed-skips.txt does not list), then each fuzz target for
# FUZZ_SECONDS (20 by default), side by side. CI runs it after scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
asan_dir=${ASAN_BUILD_DIR:-$root/build-asan}
(
  source "$root/scripts/test-env.sh"
  source "$root/scripts/sanitize-env.sh"
  # Only what the suite and the fuzz targets need: the gallery tool and the benchmarks build (and
  # are checked) in the everyday tree of scripts/test.sh.
  BUILD_DIR=$asan_dir "$root/scripts/build.sh" --target suite fuzzers
  cd "$asan_dir"
  rm -f testhome/*.txt
  status=0
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@" || status=$?
  "$root/scripts/check-skips.sh" "$asan_dir" || { ((status)) || status=1; }
  exit $status
)

# The fuzz targets are single-threaded: they run side by side, one a core, each for its full time;
# each one's output follows when all are done, and any that failed fails the run.
export root asan_dir
status=0
find "$root/fuzz" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort |
  xargs -P "$(nproc)" -I{} bash -c \
    'BUILD_DIR=$asan_dir "$root/scripts/fuzz.sh" {} "${FUZZ_SECONDS:-20}" >"$asan_dir/fuzz-{}.log" 2>&1' ||
  status=1
for target in "$root"/fuzz/*/; do
  name=$(basename "$target")
  cat "$asan_dir/fuzz-$name.log"
done
exit $status
