#!/usr/bin/env bash
# scripts/check-test-waits.py passes on the checkout; on a tree with fixed waits (sleeps, qWait,
# qSleep, an event loop ended by a timer, a wait on a condition that never holds) it fails naming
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
    QEventLoop loop;
    connect(reply, &Reply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, this, [this] { start(); });
    QVERIFY(QTest::qWaitFor([&] { return false || done; }, 2000));
    QTRY_VERIFY(!pending);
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
    QTest::qSleep(20);
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    QTimer::singleShot(
        200, &loop, [&loop] { loop.quit(); });
    QVERIFY(!QTest::qWaitFor([] { return false; }, 300));
    QTRY_VERIFY_WITH_TIMEOUT(false, 300);
}
CPP
if out=$(python3 "$check" "$tree" 2>/dev/null); then
  echo "FAIL: fixed waits were not reported"
  exit 1
fi
for line in 3 4 5 6 7 8 9 11 13 15 16; do
  grep -q "tests/kit/fixed.cpp:$line:" <<<"$out" || { echo "FAIL: line $line not named: $out"; exit 1; }
done
[[ $(grep -c . <<<"$out") -eq 11 ]] || { echo "FAIL: more than the eleven fixed waits reported: $out"; exit 1; }
echo "ok"
