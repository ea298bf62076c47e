#!/usr/bin/env bash
# scripts/check-layers.sh passes on the checkout, and on a copy with an upward include (HTTP
# showing a toast widget) and a sideways one (crash reports reaching into HTTP) it fails naming
# both files and lines.
set -euo pipefail
root=$1
check="$root/scripts/check-layers.sh"
"$check" "$root" || { echo "FAIL: the checkout itself breaks the area table"; exit 1; }

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$root" && find app \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) -print0 |
  xargs -0 cp --parents -t "$copy")
"$check" "$copy" || { echo "FAIL: a plain copy should pass"; exit 1; }

sed -i '1a #include "common/widget/loading/common_toast.h"' "$copy/app/common/http/http_client.cpp"
sed -i '1a #include "common/http/http_client.h"' "$copy/app/common/crash_report/crash_report.cpp"
if out=$("$check" "$copy" 2>&1); then
  echo "FAIL: planted includes were not reported"; exit 1
fi
echo "$out"
grep -q '^app/common/http/http_client.cpp:2: ' <<<"$out" || { echo "FAIL: upward include not named"; exit 1; }
grep -q '^app/common/crash_report/crash_report.cpp:2: ' <<<"$out" || { echo "FAIL: sideways include not named"; exit 1; }
echo "PASS"
