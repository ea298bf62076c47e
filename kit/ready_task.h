#pragma once

#include <QCoroTask>

namespace kit {

// A task already finished with the value. A hook whose type is a task can then be a capturing
// lambda that is no coroutine itself (app/DEVELOPING.md): `[this](int n) { m_seen << n; return
// kit::readyTask(true); }`.
template <typename T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

inline QCoro::Task<> readyTask()
{
    co_return;
}

}  // namespace kit
