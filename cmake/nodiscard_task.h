#pragma once

// Read before anything else in every file the tree compiles (cmake/NasHelpers.cmake): a QCoro task
// starts when it is called, so a call whose task is dropped is work no one owns or awaits. With
// the task type [[nodiscard]] and -Werror=unused-result the compiler refuses it. Work is started
// through its owner's RequestScope (app/http/request_scope.h) or awaited.
namespace QCoro {
// qcorotask.h gives the default argument (void) in its own declaration.
template <typename T>
class [[nodiscard]] Task;
}

// Lets a started task run on with no one holding it. Only RequestScope and the starts listed with
// their reasons in scripts/unowned-starts.txt use it; tests hold or await their tasks instead.
template <typename T>
void unownedStart(QCoro::Task<T> &&task)
{
    [[maybe_unused]] QCoro::Task<T> running(static_cast<QCoro::Task<T> &&>(task));
}
