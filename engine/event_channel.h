#pragma once

#include "engine/messenger.h"

#include <QPointer>

namespace engine {

/**
 * One named event channel. The app side listens (with arguments) and receives events; the native
 * side installs a StreamHandler. A subscription ends when cancelled or when the stream ends.
 */
class NAS_ENGINE_EXPORT EventChannel
{
public:
    EventChannel(Messenger *messenger, QString name);

    const QString &name() const { return m_name; }

    // App side. Returns a subscription id for cancel(); 0 if the engine is gone.
    int listen(Value arguments, EventListener listener) const;
    void cancel(int subscription) const;

    // Native side.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

private:
    QPointer<Messenger> m_messenger;
    QString m_name;
};

} // namespace engine
