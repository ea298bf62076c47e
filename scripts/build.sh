#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or BUILD_DIR) with all cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The compiler cache is the user's own: a newcomer who is not root can write it, and clones share it.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nas-ccache}
mkdir -p "$CCACHE_DIR"
# Paths below the checkout count as relative, so clones in other folders share the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# Debug info names the build folder; leave it out of the hash so clones share the cache.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Precompiled headers are cacheable only with these (ccache's own advice for them).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
build=${BUILD_DIR:-$root/build}
# One build of a folder at a time: a second one (a demo started while the tests build) waits for the
# first instead of redoing its steps under it. The lock is the build folder's and goes with this run.
mkdir -p "$build"
exec 9>"$build/.build-lock"
if ! flock -n 9; then
  echo "build.sh: another build of $build is running; waiting for it" >&2
  flock 9
fi
if [[ ! -f "$build/build.ninja" ]]; then
  # CMAKE_ARGS: extra configure options (the sanitizer build passes its compiler and flags).
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} ${CMAKE_ARGS:-}
fi
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "$@"
