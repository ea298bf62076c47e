// Must compile: the same calls awaited, kept or let go by name (tests/layers/dropped_task_test.sh).
#include <QCoroTask>

QCoro::Task<int> load()
{
    co_return 1;
}

QCoro::Task<> open()
{
    const int first = co_await load();
    QCoro::Task<int> kept = load();
    const int second = co_await kept;
    if (first != second)
        unownedStart(load().then([](int) {}));
}

// The default argument still comes from qcorotask.h.
QCoro::Task<> openAll()
{
    QCoro::Task<> opening = open();
    co_await opening;
}
