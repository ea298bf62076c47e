#!/usr/bin/env bash
# Builds the video proxy's own tests with ThreadSanitizer in build-tsan/ and runs them.
# Only our code is instrumented (Qt and cpp-httplib come from Debian as they are); the proxy's
# threads hand data over through the standard library, which the sanitizer sees.
# Usage: scripts/tsan-proxy.sh [test arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nas-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
build=${TSAN_BUILD_DIR:-$root/build-tsan}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
fi
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" --target tst_vistrel_urls tst_vistrel_proxy tst_vistrel_hostile
source "$root/scripts/test-env.sh"
# die_after_fork=0: a suite starts a child of itself (QProcess), which only runs exec after fork.
# The sanitizer slows the proxy many times over; a suite case gets the time that makes up for it.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1800000}
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/scripts/tsan-proxy.supp ${TSAN_OPTIONS:-}"
"$build/tests/vistrel/tst_vistrel_urls"
"$build/tests/vistrel/tst_vistrel_proxy" "$@"
"$build/tests/vistrel/tst_vistrel_hostile"
echo "tsan-proxy: clean"
