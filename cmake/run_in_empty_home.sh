#!/bin/sh
# Runs a suite from an empty home of its own: what an earlier run left there (and the report it
# wrote beside it, HOME.txt) is gone before it starts, so no case reads another run's files. Each suite has its own home, so suites run side by
# side (ctest -j) and a repeated run (ctest --repeat) starts empty every time.
# Usage: run_in_empty_home.sh HOME PROGRAM [ARGUMENT...]
set -eu
home=$1
shift
case "$home" in
  */testhome/?*) ;;
  *) echo "run_in_empty_home: '$home' is not a suite's home under testhome/" >&2; exit 2 ;;
esac
rm -rf -- "$home" "$home.txt"
mkdir -p -- "$home"
exec "$@"
