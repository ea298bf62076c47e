#!/usr/bin/env bash
# Runs every benchmark (bench/<name>/run.sh) with its modest defaults and prints their ratio lines
# (peer's median time / project's median time: above 1 means the project is faster). Each one's
# full table goes to build/bench-<name>.log. CI runs them only once at a tiny size
# (scripts/bench-smoke.sh), never this full run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
mkdir -p "$build"
# Qt's runtime folder stays in the build folder, as the small run's does.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$build/bench-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
status=0
for run in "$root"/bench/*/run.sh; do
  name=$(basename "$(dirname "$run")")
  log="$build/bench-$name.log"
  echo "== $name (table in $log)"
  # What the one before left to write back (hundreds of MiB after the uploads) goes to disk now,
  # not at some moment inside this one's timing: the kernel here holds dirty pages for minutes.
  sync
  if "$run" >"$log" 2>&1; then
    grep '^ratio ' "$log"
  else
    echo "$name failed:"; tail -5 "$log"
    status=1
  fi
done
exit $status
