// The holder of a transfer list's history windows: which windows it keeps, and which items it lets
// go (only those made for a window that goes, and only later).

#include <transfer_base/history_windows.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTest>

#include <map>
#include <vector>

namespace {

using Windows = HistoryWindows<QObject>;

// Runs the deletions asked for with deleteLater.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class TestHistoryWindows : public QObject
{
    Q_OBJECT
private slots:
    void leastRecentlyShownGoes_data();
    void leastRecentlyShownGoes();
    void findsPlacesAndCountsOwnedItems();
    void itemsOutliveAReplacedWindowAndTheHolder();
    void clearDeletesOwnedItemsLater();

private:
    // A window at `first` owning `count` new children of `parent`, after `shown` rows it only shows.
    static Windows::Window window(Windows &windows, QObject *parent, int count, const QList<QObject *> &shown = {})
    {
        Windows::Window window = windows.start();
        for (QObject *item : shown) window.items.append(item);
        for (int i = 0; i < count; ++i) {
            auto *item = new QObject(parent);
            window.items.append(item);
            window.owned.append(item);
        }
        return window;
    }
};

void TestHistoryWindows::leastRecentlyShownGoes_data()
{
    // Steps: "sN" stores a window at N (two items of its own), "tN" shows the window at N.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("oldest stored goes") << QStringList{"s0", "s64", "s128", "s192"} << QList<int>{64, 128, 192};
    QTest::newRow("shown again stays") << QStringList{"s0", "s64", "s128", "t0", "s192"} << QList<int>{0, 128, 192};
    QTest::newRow("stored again stays") << QStringList{"s0", "s64", "s128", "s0", "s192"} << QList<int>{0, 128, 192};
    QTest::newRow("each new one pushes out")
        << QStringList{"s0", "s64", "s128", "s192", "t64", "s256"} << QList<int>{64, 192, 256};
    QTest::newRow("within the limit") << QStringList{"s0", "s64", "t0"} << QList<int>{0, 64};
}

void TestHistoryWindows::leastRecentlyShownGoes()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, kept);
    QObject list;
    Windows windows(3);
    // Items by the window place they were made for; a window stored again makes new ones.
    std::map<int, std::vector<QPointer<QObject>>> made;
    for (const QString &step : steps) {
        const int first = step.mid(1).toInt();
        if (step.startsWith(QLatin1Char('t'))) {
            QVERIFY(windows.touch(first));
            continue;
        }
        Windows::Window w = window(windows, &list, 2);
        made[first].assign(w.owned.begin(), w.owned.end());
        windows.store(first, std::move(w));
    }
    runDeferredDeletes();
    for (const auto &[first, items] : made) {
        const bool held = kept.contains(first);
        QCOMPARE(windows.touch(first) != nullptr, held);
        for (const QPointer<QObject> &item : items) QCOMPARE(!item.isNull(), held);
    }
    QCOMPARE(windows.ownedCount(), 2 * int(kept.size()));
}

void TestHistoryWindows::findsPlacesAndCountsOwnedItems()
{
    QObject list;
    QObject recent(&list);  // a row the list holds itself, shown at the head of the first window
    Windows windows(3);
    Windows::Window head = window(windows, &list, 2, {&recent});
    QObject *second = head.owned.at(1);
    windows.store(0, std::move(head));
    windows.store(64, window(windows, &list, 3));

    QCOMPARE(windows.indexOf(&recent), 0);
    QCOMPARE(windows.indexOf(second), 2);
    QCOMPARE(windows.indexOf(&list), -1);
    QCOMPARE(windows.ownedCount(), 5);

    // Only live items made for a window are visited: the row it merely shows is not.
    delete second;
    QList<QObject *> visited;
    windows.forEachOwned([&visited](QObject *item) { visited.append(item); });
    QCOMPARE(visited.size(), 4);
    QVERIFY(!visited.contains(&recent));
    QVERIFY(!visited.contains(nullptr));
}

void TestHistoryWindows::itemsOutliveAReplacedWindowAndTheHolder()
{
    QObject list;
    QPointer<QObject> earlier;
    QPointer<QObject> later;
    {
        Windows windows(3);
        Windows::Window first = window(windows, &list, 1);
        earlier = first.owned.at(0);
        windows.store(0, std::move(first));
        // The same place read again: the earlier window's items may still be shown or referenced.
        Windows::Window again = window(windows, &list, 1);
        later = again.owned.at(0);
        windows.store(0, std::move(again));
        runDeferredDeletes();
        QVERIFY(earlier);
        QCOMPARE(windows.indexOf(earlier), -1);
        QCOMPARE(windows.indexOf(later), 0);
        QCOMPARE(windows.ownedCount(), 1);
    }
    // The holder goes with its list; the list's children go with the list, not before.
    runDeferredDeletes();
    QVERIFY(earlier);
    QVERIFY(later);
}

void TestHistoryWindows::clearDeletesOwnedItemsLater()
{
    QObject list;
    const QPointer<QObject> recent = new QObject(&list);  // shown by the window, not made for it
    Windows windows(3);
    Windows::Window w = window(windows, &list, 2, {recent});
    const QPointer<QObject> owned = w.owned.at(0);
    windows.store(0, std::move(w));
    windows.clear();
    // Still alive until the event loop runs: a caller may be inside one of its signals.
    QVERIFY(owned);
    QCOMPARE(windows.ownedCount(), 0);
    QCOMPARE(windows.indexOf(recent), -1);
    QVERIFY(!windows.touch(0));
    runDeferredDeletes();
    QVERIFY(!owned);
    QVERIFY(recent);
}

QTEST_GUILESS_MAIN(TestHistoryWindows)
#include "tst_history_windows.moc"
