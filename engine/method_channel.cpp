#include "engine/method_channel.h"

#include <QCoroSignal>

namespace engine {

MethodChannel::MethodChannel(Messenger *messenger, QString name, Side side)
    : m_messenger(messenger)
    , m_name(std::move(name))
    , m_side(side)
{}

void MethodChannel::invokeMethod(const QString &method, Value arguments, Reply reply) const
{
    if (!m_messenger)
        return;
    m_messenger->invoke(m_side, m_name, MethodCall{method, std::move(arguments)}, std::move(reply));
}

namespace {
// Carries one reply into a coroutine; lives until the reply arrives or the messenger dies.
class ReplyWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void done(engine::MethodResult result);
};
} // namespace

QCoro::Task<MethodResult> MethodChannel::invoke(QString method, Value arguments) const
{
    if (!m_messenger)
        co_return MethodResult::error(QStringLiteral("channel-closed"), QStringLiteral("engine is gone"));
    auto *waiter = new ReplyWaiter(m_messenger);
    QPointer<ReplyWaiter> guard(waiter);
    invokeMethod(method, std::move(arguments), [guard](MethodResult result) {
        if (guard)
            emit guard->done(std::move(result));
    });
    const auto result = co_await qCoro(waiter, &ReplyWaiter::done);
    if (guard)
        guard->deleteLater();
    co_return result;
}

void MethodChannel::setMethodCallHandler(MethodHandler handler) const
{
    if (m_messenger)
        m_messenger->setMethodHandler(m_side, m_name, std::move(handler));
}

} // namespace engine

#include "method_channel.moc"
