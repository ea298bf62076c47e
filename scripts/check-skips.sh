#!/usr/bin/env bash
# Fails when a suite of the last run skipped a case that tests/allowed-skips.txt does not list, and
# names each one; the listed ones are printed with their reason. Reads the QtTest output every suite
# leaves beside its home (BUILD/testhome/<suite>.txt). A run that left no report fails too: then
# nothing was checked.
# Usage: scripts/check-skips.sh BUILD_DIR [ALLOWED_LIST]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/check-skips.sh BUILD_DIR [ALLOWED_LIST]}
allowed=${2:-$root/tests/allowed-skips.txt}
shopt -s nullglob
outputs=("$build"/testhome/*.txt)
if (( ${#outputs[@]} == 0 )); then
  echo "check-skips: no suite left a report in $build/testhome: nothing was checked" >&2
  exit 1
fi
status=0
# "SKIP   : [ns::]TestClass::case(row) reason" -> "[ns::]TestClass::case (row) reason"; a skip line
# of any other shape is refused rather than passed unseen.
while IFS= read -r line; do
  [[ -n "$line" ]] || continue
  parsed=$(sed -n 's/^SKIP   : \([A-Za-z0-9_]*\(::[A-Za-z0-9_]*\)\{1,\}\)(\(.*\)$/\1 (\3/p' <<<"$line")
  if [[ -z "$parsed" ]]; then
    echo "check-skips: a skip of a shape this check cannot read: $line"
    status=1
    continue
  fi
  read -r name reason <<<"$parsed"
  if grep -q "^${name}[[:space:]]" "$allowed"; then
    echo "check-skips: allowed skip $name: $reason"
  else
    echo "check-skips: $name skipped and is not in tests/allowed-skips.txt: $reason"
    status=1
  fi
done < <(grep -h '^SKIP   : ' "${outputs[@]}" | sort -u)
exit $status
