#!/usr/bin/env bash
# What a user of the gallery feels on large NAS photos, against one decode of the same photo: the
# share of pages sharp before the next swipe when a swipe comes every 50 ms, a fling of ten pages (one
# every 10 ms) from its last swipe to the sharp picture, ending on a photo not downloaded before
# (floor: the same photo's address asked for, its per-file token as the gallery asks it, then the
# photo fetched with libcurl from the same server and decoded once at the gallery's size), a photo
# opened from the list to its sharp picture with the product's own lookup delay (floor: one decode
# and one paint), and the processor time per photo of the whole 50 ms run (floor: the decode, and
# in the first round, the only one in which the gallery downloads, a libcurl fetch from the same
# server before it). Rounds alternate which goes first; every photo shown sharp must match the
# floor's decode of it; medians of the rounds and the longest UI-thread stall are printed.
# Options: --count N (photos, default 60), --distinct D (different pictures, default 8),
# --opens K (photos opened, default 10), --rounds R (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target bench_photo_gallery
build=${BUILD_DIR:-$root/build}
# BENCH_SMOKE=1: four photos (the fling's last one past the pages the gallery builds ahead when it
# opens), to see that it builds and runs.
[[ "${BENCH_SMOKE:-}" == 1 ]] && set -- --count 4 --distinct 2 --opens 2 --rounds 1 "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" && chmod 700 "$work/run"
HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config \
  QT_QPA_PLATFORM=offscreen "$build/bench/photo_gallery/bench_photo_gallery" "$@"
