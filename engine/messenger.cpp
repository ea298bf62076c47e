/*
 * Carries method calls and stream events between the two sides by posting each step to the
 * messenger's event loop. invoke finds the opposite side's handler when the posted call runs, and
 * the handler's reply is posted back in turn. listen records a subscription with its sink and then
 * posts onListen; what the sink emits returns through deliverEvent, which finds the listener by
 * subscription id. The handler tables and subscriptions have no lock, so registering, listening
 * and cancelling belong on the messenger's thread.
 */
#include "engine/messenger.h"

#include <QMetaObject>

namespace engine {

MethodResult MethodResult::success(Value value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, Value details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    MethodResult r;
    r.kind = Kind::NotImplemented;
    return r;
}

Messenger::Messenger(QObject *parent)
    : QObject(parent)
{}

Messenger::~Messenger()
{
    // Stream handlers share the sinks and can keep them longer than the messenger lives, so each
    // is switched off here and a later post returns at once.
    for (auto &sub : m_subscriptions) {
        if (sub.sink)
            sub.sink->m_active = false;
    }
}

void Messenger::setMethodHandler(Side side, const QString &channel, MethodHandler handler)
{
    auto &table = side == Side::App ? m_appHandlers : m_nativeHandlers;
    if (handler)
        table.insert(channel, std::move(handler));
    else
        table.remove(channel);
}

bool Messenger::hasMethodHandler(Side side, const QString &channel) const
{
    return (side == Side::App ? m_appHandlers : m_nativeHandlers).contains(channel);
}

void Messenger::invoke(Side from, const QString &channel, MethodCall call, Reply reply)
{
    // The reply is wrapped so that it runs once, on this messenger's thread, after the handler returned.
    QPointer<Messenger> self(this);
    // Shared by all copies of the reply: std::function copies its captures, and a plain flag would
    // be separate in each copy.
    auto once = std::make_shared<std::atomic_bool>(false);
    Reply queuedReply = [self, once, reply = std::move(reply)](MethodResult result) {
        // exchange sets the flag and returns the old value in one step, so of two threads replying
        // together only one gets through.
        if (once->exchange(true) || !reply)
            return;
        if (!self)
            return;
        // Queued even when the handler answers synchronously, so the reply never runs inside the
        // handler. With the messenger as context, Qt discards the pending call if the messenger is
        // destroyed first.
        QMetaObject::invokeMethod(
            self.data(), [reply, result = std::move(result)]() { reply(result); }, Qt::QueuedConnection);
    };

    QMetaObject::invokeMethod(
        this,
        [this, from, channel, call = std::move(call), queuedReply]() mutable {
            // Looked up when the queued call runs, so a handler set or removed after invoke
            // returned still counts.
            const auto &table = from == Side::App ? m_nativeHandlers : m_appHandlers;
            const auto it = table.constFind(channel);
            if (it == table.constEnd()) {
                queuedReply(MethodResult::error(QStringLiteral("MissingPluginException"),
                                                QStringLiteral("No implementation found for method %1 on channel %2")
                                                    .arg(call.method, channel)));
                return;
            }
            MethodHandler handler = it.value(); // copy: the handler may replace itself
            handler(std::move(call), queuedReply);
        },
        Qt::QueuedConnection);
}

void Messenger::setStreamHandler(const QString &channel, std::shared_ptr<StreamHandler> handler)
{
    if (handler)
        m_streamHandlers.insert(channel, std::move(handler));
    else
        m_streamHandlers.remove(channel);
}

int Messenger::listen(const QString &channel, Value arguments, EventListener listener)
{
    // The subscription is stored before the handler is asked, so the id can be cancelled at once;
    // the queued step then finds no entry and skips onListen.
    const int id = m_nextSubscription++;
    Subscription sub{channel, arguments, std::move(listener), {}};
    sub.sink = std::shared_ptr<EventSink>(new EventSink(this, id));
    m_subscriptions.insert(id, sub);

    QMetaObject::invokeMethod(
        this,
        [this, id, channel, arguments]() {
            auto subIt = m_subscriptions.find(id);
            if (subIt == m_subscriptions.end())
                return;
            // This shared_ptr keeps the handler alive through onListen even if the channel's
            // handler is replaced meanwhile.
            auto handler = m_streamHandlers.value(channel);
            if (!handler) {
                deliverEvent(id, {StreamEvent::Kind::Error, {}, QStringLiteral("MissingPluginException"),
                                  QStringLiteral("No stream handler on channel %1").arg(channel)});
                return;
            }
            // A refusal reaches the listener as an error event; the entry stays until it is
            // cancelled or an end event is delivered.
            const MethodResult r = handler->onListen(arguments, subIt->sink);
            if (r.isError())
                deliverEvent(id, {StreamEvent::Kind::Error, {}, r.errorCode, r.errorMessage});
        },
        Qt::QueuedConnection);
    return id;
}

void Messenger::cancel(const QString &channel, int subscription)
{
    auto it = m_subscriptions.find(subscription);
    // An id paired with another channel's name is ignored, as is one already cancelled or ended.
    if (it == m_subscriptions.end() || it->channel != channel)
        return;
    // Stops new events at the sink; those already queued are dropped by deliverEvent once the id
    // is erased.
    it->sink->m_active = false;
    // Copied before the erase destroys the entry, since the queued onCancel needs it later.
    const Value arguments = it->arguments;
    m_subscriptions.erase(it);
    if (auto handler = m_streamHandlers.value(channel)) {
        QMetaObject::invokeMethod(
            this, [handler, arguments]() { handler->onCancel(arguments); }, Qt::QueuedConnection);
    }
}

void Messenger::deliverEvent(int subscription, StreamEvent event)
{
    auto it = m_subscriptions.find(subscription);
    if (it == m_subscriptions.end())
        return;
    // A copy, because the erase below, or a listener that cancels its own subscription, destroys
    // the stored function.
    EventListener listener = it->listener;
    if (event.kind == StreamEvent::Kind::End)
        m_subscriptions.erase(it);
    if (listener)
        listener(std::move(event));
}

EventSink::EventSink(Messenger *messenger, int subscription)
    : m_messenger(messenger)
    , m_subscription(subscription)
{}

bool EventSink::isActive() const
{
    return m_active;
}

void EventSink::post(StreamEvent event)
{
    if (!m_active)
        return;
    // Later posts stop here, but the end event itself still travels, and deliverEvent erases the
    // subscription when it arrives.
    if (event.kind == StreamEvent::Kind::End)
        m_active = false;
    Messenger *messenger = m_messenger.data();
    if (!messenger)
        return;
    // The queued call captures the id rather than the sink, so the sink may be released before
    // delivery.
    const int id = m_subscription;
    QMetaObject::invokeMethod(
        messenger, [messenger, id, event = std::move(event)]() { messenger->deliverEvent(id, event); },
        Qt::QueuedConnection);
}

void EventSink::success(Value value)
{
    post({StreamEvent::Kind::Data, std::move(value), {}, {}});
}

void EventSink::error(QString code, QString message, Value details)
{
    // StreamEvent has no field for details, so only the code and message reach the listener.
    Q_UNUSED(details)
    post({StreamEvent::Kind::Error, {}, std::move(code), std::move(message)});
}

void EventSink::endOfStream()
{
    post({StreamEvent::Kind::End, {}, {}, {}});
}

} // namespace engine
