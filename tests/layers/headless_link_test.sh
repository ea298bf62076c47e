#!/usr/bin/env bash
# The suites of the service areas (HTTP, login state, NAS protocol) load no Qt Widgets, not even
# through the libraries they link.
set -euo pipefail
status=0
for exe in "$@"; do
  if ldd "$exe" | grep -i 'libQt6Widgets'; then
    echo "FAIL: $(basename "$exe") loads Qt Widgets"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "PASS: $# suites without Qt Widgets"
exit $status
