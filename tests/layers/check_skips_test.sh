#!/usr/bin/env bash
# scripts/check-skips.sh passes on suite reports whose only skips are on the list (a data row too),
# and fails on a skip the list does not have, naming it, as well as on one whose name only begins
# like a listed case's, on one of a class in a namespace, and on a run that left no report.
set -euo pipefail
root=$1
check="$root/scripts/check-skips.sh"
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/testhome"
if "$check" "$build" "$root/tests/allowed-skips.txt" >/dev/null 2>&1; then
  echo "FAIL: a run with no report passed"; exit 1
fi
printf '%s\n' '# Class::case reason' 'TestDisk::fullDevice  no writable /dev/full here' >"$build/allowed.txt"
cat >"$build/testhome/tst_disk.txt" <<'OUT'
********* Start testing of TestDisk *********
PASS   : TestDisk::initTestCase()
SKIP   : TestDisk::fullDevice(https: disk (full)) no writable /dev/full here
   Loc: [tests/tst_disk.cpp(12)]
PASS   : TestDisk::cleanupTestCase()
Totals: 2 passed, 0 failed, 1 skipped, 0 blacklisted, 3ms
OUT
"$check" "$build" "$build/allowed.txt" || { echo "FAIL: a listed skip was refused"; exit 1; }
"$check" "$build" "$root/tests/allowed-skips.txt" >/dev/null && { echo "FAIL: an unlisted skip passed"; exit 1; }

cat >"$build/testhome/tst_cache.txt" <<'OUT'
PASS   : TestCache::initTestCase()
SKIP   : TestCache::fullDiskEvicts() mounting a small tmpfs needs privileges this run does not have
   Loc: [tests/tst_cache.cpp(40)]
SKIP   : TestDisk::fullDeviceTwice() no writable /dev/full here
SKIP   : ns::TestNs::hidden() skipped inside a namespace
OUT
if out=$("$check" "$build" "$build/allowed.txt"); then
  echo "FAIL: a planted skip passed"; exit 1
fi
echo "$out"
grep -q 'TestCache::fullDiskEvicts .*not in' <<<"$out" || { echo "FAIL: the planted skip is not named"; exit 1; }
grep -q 'TestDisk::fullDeviceTwice .*not in' <<<"$out" || { echo "FAIL: a name beginning like a listed one passed"; exit 1; }
grep -q 'ns::TestNs::hidden .*not in' <<<"$out" || { echo "FAIL: a skip of a class in a namespace passed"; exit 1; }
grep -q 'allowed skip TestDisk::fullDevice: ' <<<"$out" || { echo "FAIL: the listed skip is not shown"; exit 1; }

# A listed case of a class in a namespace passes by its whole name.
rm "$build"/testhome/*.txt
printf '%s\n' 'ns::TestNs::hidden  needs what this run lacks' >"$build/allowed.txt"
printf '%s\n' 'SKIP   : ns::TestNs::hidden() needs what this run lacks' >"$build/testhome/tst_ns.txt"
"$check" "$build" "$build/allowed.txt" >/dev/null || { echo "FAIL: a listed skip in a namespace was refused"; exit 1; }
echo "PASS"
