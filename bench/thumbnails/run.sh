#!/usr/bin/env bash
# Scrolling a list of NAS photos with their thumbnails against the floor: the same thumbnail bytes fetched
# from the same server over loopback by a plain blocking client (as many fetches at once as the list
# runs ahead) and decoded with QImageReader at the list's size, on as many threads as the list decodes
# with. The older decode-only floor is printed beside it, not as the ratio. Rounds alternate which goes
# first; all must end with the same images; medians are printed. Extra arguments:
#   --count N (rows, default 2000)  --distinct D (different photos, default 8)  --rounds R (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_thumbnails
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: one round over a few hundred rows.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- --count 200 --distinct 2 --rounds 1 "$@"
# A throwaway home, temporary folder included: a log line can land after a run's documents folder
# is removed.
source "$root/scripts/test-env.sh"
"$build/bench/thumbnails/bench_thumbnails" "$@"
