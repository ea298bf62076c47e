#pragma once

#include "engine/messenger.h"

#include <QCoroTask>
#include <QPointer>

namespace engine {

/**
 * One named method channel as seen from one side. Calls go to the handler the other side set for
 * the same name; answers come back through the event loop.
 */
class NAS_ENGINE_EXPORT MethodChannel
{
public:
    MethodChannel(Messenger *messenger, QString name, Side side);

    const QString &name() const { return m_name; }
    Messenger *messenger() const { return m_messenger; }

    // The reply runs exactly once on the messenger's thread; it is dropped if the messenger is gone.
    void invokeMethod(const QString &method, Value arguments = {}, Reply reply = {}) const;
    QCoro::Task<MethodResult> invoke(QString method, Value arguments = {}) const;

    // An empty handler removes this side's handler.
    void setMethodCallHandler(MethodHandler handler) const;

private:
    QPointer<Messenger> m_messenger;
    QString m_name;
    Side m_side;
};

} // namespace engine
