#!/usr/bin/env bash
# Swiping through large NAS photos in the gallery against the floor: QImageReader decoding the same
# files at the gallery's size on as many threads as the gallery's decode pool. Only the first round
# downloads (later ones decode the originals the gallery cached), and there the floor fetches each
# photo from the same server with libcurl first, printing its decode-alone figure beside it. Rounds
# alternate which goes first, every photo shown must match the floor's decode of it; medians of the
# rounds, the processor time per photo of each side (with the gallery's UI-thread share) and the
# longest UI-thread stall are printed.
# Options: --count N (photos, default 200), --distinct D (different pictures, default 8),
# --rounds R (default 3), --side floor|gallery (that side alone, for profiling; no ratio).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_photo_gallery
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: three photos, to see that it builds and runs.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- --count 3 --distinct 2 --rounds 1 "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config \
  QT_QPA_PLATFORM=offscreen "$build/bench/photo_gallery/bench_photo_gallery" "$@"
