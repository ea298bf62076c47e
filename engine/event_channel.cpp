/*
 * Binds a channel name to a messenger and forwards each call under that name. The messenger is
 * held weakly: once it is destroyed, listen returns 0, an id no subscription has, and the other
 * calls do nothing.
 */
#include "engine/event_channel.h"

namespace engine {

EventChannel::EventChannel(Messenger *messenger, QString name)
    : m_messenger(messenger)
    , m_name(std::move(name))
{}

int EventChannel::listen(Value arguments, EventListener listener) const
{
    if (!m_messenger)
        return 0;
    return m_messenger->listen(m_name, std::move(arguments), std::move(listener));
}

void EventChannel::cancel(int subscription) const
{
    if (m_messenger)
        m_messenger->cancel(m_name, subscription);
}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const
{
    if (m_messenger)
        m_messenger->setStreamHandler(m_name, std::move(handler));
}

} // namespace engine
