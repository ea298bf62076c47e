#include "jsbridge/base_flutter_call.h"

#include <core/logger/log.h>

void jsPrint(const QString &message, const QString &error)
{
    // Replies can carry whole images as Base64: a log line keeps only their start.
    constexpr int kMaxChars = 2000;
    const QString shown = message.size() <= kMaxChars
                              ? message
                              : message.left(kMaxChars) + QStringLiteral("…(%1 chars)").arg(message.size());
    Log::shared().info(QStringLiteral("nasJsBridge"), shown, error);
}

void BaseFlutterCall::setActionHandle(ActionExHandle *handle, QObject *guard)
{
    m_handle = handle;
    m_guard = guard;
}

ActionEx *BaseFlutterCall::action() const
{
    return (m_guard && m_handle) ? m_handle->actionEx() : nullptr;
}
