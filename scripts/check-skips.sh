#!/usr/bin/env bash
# Fails when a suite of the last run skipped a case that tests/allowed-skips.txt does not list, and
# names each one; the listed ones are printed with their reason. Reads the QtTest output every suite
# leaves beside its home (BUILD/testhome/<suite>.txt).
# Usage: scripts/check-skips.sh BUILD_DIR [ALLOWED_LIST]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/check-skips.sh BUILD_DIR [ALLOWED_LIST]}
allowed=${2:-$root/tests/allowed-skips.txt}
shopt -s nullglob
outputs=("$build"/testhome/*.txt)
(( ${#outputs[@]} )) || exit 0
# "SKIP   : TestClass::case(row) reason" -> "TestClass::case (row) reason"
skips=$(sed -n 's/^SKIP   : \([A-Za-z0-9_]*::[A-Za-z0-9_]*\)(\(.*\)$/\1 (\2/p' "${outputs[@]}" | sort -u)
[[ -n "$skips" ]] || exit 0
status=0
while read -r name reason; do
  if grep -q "^${name}[[:space:]]" "$allowed"; then
    echo "check-skips: allowed skip $name: $reason"
  else
    echo "check-skips: $name skipped and is not in tests/allowed-skips.txt: $reason"
    status=1
  fi
done <<<"$skips"
exit $status
