#!/usr/bin/env bash
# Paging 10,000 rows into the module's refreshable list and scrolling it, against a plain QListView
# set up as that list is (no frame, no scroll bars, no selection), the floor Qt itself gives for the
# same rows. Rounds alternate which goes first, both must end on the same rows, medians are printed.
# Option: the number of rounds (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_refresh_list
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- 1
# Qt's runtime folder goes with the run, not in /tmp.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config \
  QT_QPA_PLATFORM=offscreen "$build/bench/refresh_list/bench_refresh_list" "${1:-3}"
