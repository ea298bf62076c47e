#!/usr/bin/env bash
# scripts/check-test-waits.py passes on the checkout; on a tree with fixed waits it fails naming
# each place, while waits for a condition, the words in a comment and a wait with its marked
# reason pass.
set -euo pipefail
root=$1
check="$root/scripts/check-test-waits.py"
python3 "$check" "$root" || { echo "FAIL: the checkout itself holds a fixed wait in its tests"; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tests/kit"
cat >"$tree/tests/kit/allowed.cpp" <<'CPP'
void TestKit::waits()
{
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // QTest::qWait(50) would only hope the answer came.
    QTest::qWait(10);  // fixed-wait: the peer has no signal for this
    gate->open();  // the held answers go out: no sleep, no racing
    socket.waitForReadyRead(100);
    const bool asleep = device.sleeping();
}
CPP
python3 "$check" "$tree" || { echo "FAIL: the allowed waits were reported"; exit 1; }

cat >"$tree/tests/kit/fixed.cpp" <<'CPP'
void TestKit::sleeps()
{
    QTest::qWait(50);
    QTest::qWait (kDelayMs + 100);  // the panel has risen
    server.setOverride([](const RecordedRequest &) { QThread::msleep(500); return std::nullopt; });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    usleep(1000);
    sleep(1);
}
CPP
if out=$(python3 "$check" "$tree" 2>/dev/null); then
  echo "FAIL: fixed waits were not reported"
  exit 1
fi
for line in 3 4 5 6 7 8; do
  grep -q "tests/kit/fixed.cpp:$line:" <<<"$out" || { echo "FAIL: line $line not named: $out"; exit 1; }
done
[[ $(grep -c . <<<"$out") -eq 6 ]] || { echo "FAIL: more than the six fixed waits reported: $out"; exit 1; }
echo "ok"
