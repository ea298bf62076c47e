// Awaiting a route's pop: every waiter resumes exactly once, through the event loop, with the
// value its route was popped with; also when several routes leave in one turn, when a route is
// replaced, and when the navigator itself is destroyed while awaited.

#include <kit/completion.h>
#include <kit/navigator.h>

#include <QTest>

#include <memory>

namespace {

QList<kit::GetPage> routes()
{
    QList<kit::GetPage> table;
    for (const char *name : {"/a", "/b", "/c", "/d"})
        table << kit::GetPage{QString::fromLatin1(name), [](const kit::Route &) { return new QWidget(); }, {}, {}};
    return table;
}

// What one waiter saw: how often it resumed and with what.
struct Seen
{
    int resumed = 0;
    QVariant value;
};

void watch(QCoro::Task<QVariant> task, const std::shared_ptr<Seen> &seen)
{
    auto running = std::move(task).then([seen](const QVariant &value) {
        ++seen->resumed;
        seen->value = value;
    });
}

}  // namespace

class TestNavigator : public QObject
{
    Q_OBJECT
private slots:
    void popUntilResumesEveryWaiterOnce();
    void waitersGetWhatTheirRouteLeftWith();
    void destroyedNavigatorResumesItsWaiters();
    void completionResolvesOnce();
};

void TestNavigator::popUntilResumesEveryWaiterOnce()
{
    kit::Navigator navigator;
    navigator.setRoutes(routes());
    navigator.pushNamed(QStringLiteral("/a"));
    QList<std::shared_ptr<Seen>> seen;
    for (const char *name : {"/b", "/c", "/d"}) {
        seen << std::make_shared<Seen>();
        watch(navigator.pushNamedForResult(QString::fromLatin1(name)), seen.last());
    }
    // Two waiters on the same route both resume.
    seen << std::make_shared<Seen>();
    watch(navigator.waitForPop(navigator.currentRoute().id), seen.last());
    QCOMPARE(navigator.depth(), 4);

    navigator.popUntil(QStringLiteral("/a"));
    QCOMPARE(navigator.depth(), 1);
    // Nothing of a waiter runs inside the pops.
    for (const auto &s : seen) QCOMPARE(s->resumed, 0);
    for (const auto &s : seen) QTRY_COMPARE(s->resumed, 1);
    QCoreApplication::processEvents();
    for (const auto &s : seen) {
        QCOMPARE(s->resumed, 1);
        QVERIFY(!s->value.isValid());
    }
}

void TestNavigator::waitersGetWhatTheirRouteLeftWith()
{
    kit::Navigator navigator;
    navigator.setRoutes(routes());
    navigator.pushNamed(QStringLiteral("/a"));

    auto popped = std::make_shared<Seen>();
    const int b = navigator.pushNamed(QStringLiteral("/b"));
    watch(navigator.waitForPop(b), popped);
    navigator.pop(QStringLiteral("chosen"));
    QTRY_COMPARE(popped->resumed, 1);
    QCOMPARE(popped->value, QVariant(QStringLiteral("chosen")));

    // A route that has already left, or never was, answers at once with nothing.
    auto late = std::make_shared<Seen>();
    watch(navigator.waitForPop(b), late);
    QCOMPARE(late->resumed, 1);
    QVERIFY(!late->value.isValid());
    auto unknown = std::make_shared<Seen>();
    watch(navigator.pushNamedForResult(QStringLiteral("/nowhere")), unknown);
    QCOMPARE(unknown->resumed, 1);

    // A replaced route's waiter resumes with nothing; the new route has a waiter of its own.
    auto replaced = std::make_shared<Seen>();
    watch(navigator.pushNamedForResult(QStringLiteral("/c")), replaced);
    const int d = navigator.pushReplacementNamed(QStringLiteral("/d"));
    auto replacement = std::make_shared<Seen>();
    watch(navigator.waitForPop(d), replacement);
    QTRY_COMPARE(replaced->resumed, 1);
    QVERIFY(!replaced->value.isValid());
    QCOMPARE(replacement->resumed, 0);
    navigator.pop(42);
    QTRY_COMPARE(replacement->value, QVariant(42));
    QCOMPARE(replaced->resumed, 1);
}

void TestNavigator::destroyedNavigatorResumesItsWaiters()
{
    auto navigator = std::make_unique<kit::Navigator>();
    navigator->setRoutes(routes());
    navigator->pushNamed(QStringLiteral("/a"));
    auto first = std::make_shared<Seen>();
    auto second = std::make_shared<Seen>();
    watch(navigator->pushNamedForResult(QStringLiteral("/b")), first);
    watch(navigator->pushNamedForResult(QStringLiteral("/c")), second);
    navigator.reset();
    QTRY_COMPARE(first->resumed, 1);
    QTRY_COMPARE(second->resumed, 1);
    QVERIFY(!first->value.isValid());
    QVERIFY(!second->value.isValid());
}

void TestNavigator::completionResolvesOnce()
{
    auto seen = std::make_shared<Seen>();
    {
        kit::Completion<QVariant> completion;
        watch(completion.wait(), seen);
        QVERIFY(completion.resolve(1));
        QVERIFY(!completion.resolve(2));
        QVERIFY(completion.isResolved());
        // Resolved before the wait: the value at once.
        auto after = std::make_shared<Seen>();
        watch(completion.wait(), after);
        QCOMPARE(after->resumed, 1);
        QCOMPARE(after->value, QVariant(1));
    }
    // The owner is gone before its waiter runs; the waiter still gets the first value.
    QCOMPARE(seen->resumed, 0);
    QTRY_COMPARE(seen->resumed, 1);
    QCOMPARE(seen->value, QVariant(1));
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
