#!/usr/bin/env bash
# Listing decode against QJsonDocument::fromJson of the same texts, at pages of 100, 1,000 and
# 10,000 rows.
# Peer: the bare JSON parse, the least any decoder of these answers pays; a user of Qt would read
# the answer with it. Project and peer alternate; every row must come out as an entry; medians are
# printed, with each side's CPU time per row beside them. Option: the number of pairs (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3} "$root/scripts/build.sh" --target bench_nas_decode >/dev/null
build=${BUILD_DIR:-$root/build}
pairs=${1:-7}
# BENCH_SMOKE=1: one pair.
[[ "${BENCH_SMOKE:-}" == 1 ]] && pairs=1
{
  "$build/bench/nas_decode/bench_nas_decode" 100 "$pairs"
  "$build/bench/nas_decode/bench_nas_decode" 1000 "$pairs"
  "$build/bench/nas_decode/bench_nas_decode" 10000 "$pairs"
} | python3 "$root/bench/lib/report.py"
