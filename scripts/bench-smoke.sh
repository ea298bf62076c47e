#!/usr/bin/env bash
# The benchmarks' smoke run (CI): builds every benchmark, then runs each bench/<name>/run.sh once at
# a tiny size (BENCH_SMOKE=1: a few MiB, a few hundred rows, one round). Each must exit 0, which
# means its bytes checked out, and print at least one "ratio" line; no figure is judged here.
# The full run is scripts/bench.sh, which CI never runs. Logs go to build/bench-smoke-<name>.log.
# A failed step ends the run at once (a failed package check is not followed by every benchmark
# failing on it); a benchmark that fails is reported and the others still run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
mkdir -p "$build"
# Qt's runtime folder stays in the build folder and goes with the run, even for a benchmark that
# sets up no folders of its own. (The temporary folder stays the system's: each benchmark removes
# what it makes there, and the SMB benchmark's seek pass fails under a deeper one.)
scratch=$(mktemp -d "$build/bench-smoke-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime
"$root/scripts/install-deps.sh" --bench
"$root/scripts/build.sh" --target benchmarks >"$build/bench-smoke-build.log" 2>&1 || {
  echo "bench-smoke: the benchmarks do not build:"; tail -30 "$build/bench-smoke-build.log"; exit 1; }
status=0
started=$SECONDS
for run in "$root"/bench/*/run.sh; do
  name=$(basename "$(dirname "$run")")
  log="$build/bench-smoke-$name.log"
  t=$SECONDS
  if BENCH_SMOKE=1 "$run" </dev/null >"$log" 2>&1; then
    if grep -q '^ratio ' "$log"; then
      echo "ok $name ($((SECONDS - t)) s): $(grep '^ratio ' "$log" | cut -d' ' -f2 | tr '\n' ' ')"
    else
      echo "FAILED $name: no ratio line ($log)"; tail -20 "$log"; status=1
    fi
  else
    echo "FAILED $name ($log)"; tail -20 "$log"; status=1
  fi
done
echo "bench-smoke: $((SECONDS - started)) s"
exit $status
