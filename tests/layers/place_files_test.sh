#!/usr/bin/env bash
# scripts/place-files.py leaves a copy of the checkout as it is: each area's face is chosen by hand,
# so no header moves in or out of internal/. On a copy where one area includes another area's
# internal header, spelt by its path or by the path it would have if it were public, the run fails
# naming the file, the line and the header, and changes nothing; a test including an internal
# header is not refused.
set -euo pipefail
root=$1
place="$root/scripts/place-files.py"

copy=$(mktemp -d)
pristine=$(mktemp -d)
trap 'rm -rf "$copy" "$pristine"' EXIT
(cd "$root" && find app \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt -o -name DEVELOPING.md \) -print0 |
  xargs -0 cp --parents -t "$copy")
mkdir -p "$copy/tests/find"
printf '%s\n' '#include <list_kit/internal/mixin/file_rename_flow.h>' >"$copy/tests/find/tst_reach_in.cpp"
cp -r "$copy/." "$pristine"

out=$(python3 "$place" "$copy" 2>&1) || { echo "$out"; echo "FAIL: a plain copy should be placed as it is"; exit 1; }
grep -q ' 0 moved' <<<"$out" || { echo "$out"; echo "FAIL: a plain copy had files moved"; exit 1; }
diff -r "$pristine" "$copy" >/dev/null || { diff -r "$pristine" "$copy" | head -20; echo "FAIL: a plain copy was changed"; exit 1; }

sed -i '1a #include <list_kit/internal/mixin/file_rename_flow.h>' "$copy/app/find/file_find_page.cpp"
sed -i '1a #include <list_kit/mixin/file_rename_flow.h>' "$copy/app/viewer/viewer_pages.cpp"
cp -r "$copy/." "$pristine"
if out=$(python3 "$place" "$copy" 2>&1); then
  echo "$out"; echo "FAIL: an include of another area's internal header was not refused"; exit 1
fi
echo "$out"
grep -q '^app/find/file_find_page.cpp:2: includes list_kit/internal/mixin/file_rename_flow.h .*internal to area nas_list_kit' <<<"$out" ||
  { echo "FAIL: the include of an internal header is not named"; exit 1; }
grep -q '^app/viewer/viewer_pages.cpp:2: includes list_kit/mixin/file_rename_flow.h (app/list_kit/internal/mixin/file_rename_flow.h)' <<<"$out" ||
  { echo "FAIL: the include spelt as if the header were public is not named"; exit 1; }
if grep -q 'tst_reach_in' <<<"$out"; then echo "FAIL: a test's include of an internal header was refused"; exit 1; fi
diff -r "$pristine" "$copy" >/dev/null || { diff -r "$pristine" "$copy" | head -20; echo "FAIL: a refused run changed the copy"; exit 1; }
echo "PASS"
