#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace engine {

MethodChannel::MethodChannel(Messenger *messenger, QString name, Side side)
    : m_messenger(messenger), m_name(std::move(name)), m_side(side)
{
}

void MethodChannel::invokeMethod(const QString &method, Value arguments, Reply reply) const
{
    if (!m_messenger)
        return;
    m_messenger->invoke(m_side, m_name, MethodCall{method, std::move(arguments)}, std::move(reply));
}

namespace {
// The reply a coroutine waits for: set once, and the waiter resumed through the event loop.
struct PendingReply
{
    std::optional<MethodResult> result;
    std::coroutine_handle<> waiter;

    void resolve(MethodResult value)
    {
        if (result)
            return;
        result = std::move(value);
        const std::coroutine_handle<> handle = std::exchange(waiter, {});
        if (!handle)
            return;
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [handle] { handle.resume(); }, Qt::QueuedConnection);
        else
            handle.resume();
    }
};

// Lives with the messenger (its parent): a messenger that dies before the reply answers the
// waiter with "channel-closed" instead of leaving it suspended for ever. (kit's Completion does
// the same one level up; the engine cannot use kit.)
class ReplyWaiter : public QObject
{
public:
    ReplyWaiter(std::shared_ptr<PendingReply> pending, QObject *parent) : QObject(parent), m_pending(std::move(pending))
    {
    }
    ~ReplyWaiter() override { m_pending->resolve(channelClosed()); }

    static MethodResult channelClosed()
    {
        return MethodResult::error(QStringLiteral("channel-closed"), QStringLiteral("engine is gone"));
    }

private:
    std::shared_ptr<PendingReply> m_pending;
};

// A plain pointer: nothing with a destructor goes into a co_await operand.
struct ReplyAwaiter
{
    PendingReply *pending;
    bool await_ready() const noexcept { return pending->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiter = handle; }
    void await_resume() const noexcept {}
};
}  // namespace

QCoro::Task<MethodResult> MethodChannel::invoke(QString method, Value arguments) const
{
    if (!m_messenger)
        co_return ReplyWaiter::channelClosed();
    auto pending = std::make_shared<PendingReply>();
    QPointer<ReplyWaiter> waiter(new ReplyWaiter(pending, m_messenger));
    invokeMethod(method, std::move(arguments), [pending](MethodResult result) { pending->resolve(std::move(result)); });
    ReplyAwaiter awaiter{pending.get()};
    co_await awaiter;
    if (waiter)
        waiter->deleteLater();
    MethodResult result = *pending->result;
    co_return result;
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const
{
    if (m_messenger)
        m_messenger->setMethodHandler(m_side, m_name, std::move(handler));
}

}  // namespace engine
