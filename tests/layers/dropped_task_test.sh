#!/usr/bin/env bash
# A coroutine task called and dropped does not compile, in a target that reuses a precompiled header
# and in one without; the same calls awaited, kept or let go by name do.
set -euo pipefail
build=$1
cmake --build "$build" --target nas_plant_task_kept >/dev/null || { echo "FAIL: kept tasks do not compile"; exit 1; }
for target in nas_plant_task_dropped nas_plant_task_dropped_pch; do
  if out=$(cmake --build "$build" --target "$target" 2>&1); then
    echo "FAIL: $target compiled"; exit 1
  fi
  grep -q 'unused-result' <<<"$out" || { echo "$out"; echo "FAIL: $target failed for another reason"; exit 1; }
done
echo "PASS"
