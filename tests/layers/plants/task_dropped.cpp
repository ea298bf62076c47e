// Must not compile: the task is started and dropped (tests/layers/dropped_task_test.sh).
#include <QCoroTask>

QCoro::Task<int> load();

void open()
{
    load();
}
