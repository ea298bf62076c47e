/*
 * Joins the two channels of a messenger to one delegate. Module calls arrive on the method channel
 * and go to the delegate with their reply; host requests leave through the event sink received
 * when the module listens. Listen arguments can also carry a method and a result, which reach the
 * delegate as a call with an empty reply. The channel handlers hold guarded pointers, so they do
 * not keep the plug-in alive; clean() replaces them with empty ones and drops the sink and the
 * delegate.
 */
#include "nimvara/nas_flutter_plugin.h"

#include "nimvara/nas_log.h"

#include <engine/event_channel.h>
#include <engine/method_channel.h>

namespace {

// The names take the module's point of view: what it invokes is received on this side, and what it
// receives is sent from here.
const QString kReceiveChannel = QStringLiteral("im.torvik.nas.sdk/nas-flutter-invoker");
const QString kSendChannel = QStringLiteral("im.torvik.nas.sdk/nas-flutter-receiver");

// The stream handler installed on the channel; it forwards to the plug-in without keeping it alive.
class NASStreamHandlerProxy : public engine::StreamHandler
{
public:
    explicit NASStreamHandlerProxy(NASFlutterPlugin *target) : m_target(target) {}

    engine::MethodResult onListen(engine::Value arguments, std::shared_ptr<engine::EventSink> sink) override
    {
        return m_target ? m_target->onListenWithArguments(arguments, std::move(sink)) : engine::MethodResult::success();
    }
    engine::MethodResult onCancel(engine::Value arguments) override
    {
        return m_target ? m_target->onCancelWithArguments(arguments) : engine::MethodResult::success();
    }

private:
    QPointer<NASFlutterPlugin> m_target;
};

}  // namespace

NASFlutterPlugin::NASFlutterPlugin(engine::Messenger *messenger, QObject *parent)
    : QObject(parent), m_messenger(messenger)
{
    // The handler captures this guarded pointer instead of a plain this, because it may still be
    // called after the plug-in is destroyed.
    QPointer<NASFlutterPlugin> self(this);
    engine::MethodChannel(messenger, kReceiveChannel, engine::Side::Native)
        .setMethodCallHandler(
            [self](engine::MethodCall call, engine::Reply reply) {
                qCInfo(lcNimvara).noquote()
                    << QStringLiteral("native received method call from flutter , method: %1 , arguments: %2 \n")
                           .arg(call.method, nimvara::redactedForLog(call.arguments));
                if (self)
                    self->handleReceivedMethodCall(call, std::move(reply));
            });
    engine::EventChannel(messenger, kSendChannel).setStreamHandler(std::make_shared<NASStreamHandlerProxy>(this));
}

NASFlutterPlugin::~NASFlutterPlugin()
{
    qCInfo(lcNimvara) << "--- NASFlutterPlugin dealloc ---";
}

void NASFlutterPlugin::setDelegate(NASFlutterPluginDelegate *delegate, QObject *guard)
{
    // Both pointers must be set for a call to get through, so a delegate given with a null guard
    // receives nothing. NASBridge passes itself as both.
    m_delegate = delegate;
    m_delegateGuard = guard;
}

void NASFlutterPlugin::clearDelegate()
{
    m_delegate = nullptr;
    m_delegateGuard = nullptr;
}

void NASFlutterPlugin::handleReceivedMethodCall(const engine::MethodCall &call, engine::Reply reply)
{
    if (m_delegate && m_delegateGuard)
        m_delegate->receivedByMethod(call.method, call.arguments, std::move(reply));
}

engine::MethodResult NASFlutterPlugin::onListenWithArguments(const engine::Value &arguments,
                                                             std::shared_ptr<engine::EventSink> sink)
{
    // Stored before the delegate is called: a bridge_connect in the arguments makes NASBridge send
    // its queued requests at once, and sendByMethod() drops them without a sink. A listen that
    // brings no sink keeps the earlier one.
    if (sink)
        m_eventSink = std::move(sink);
    if (arguments.typeId() == QMetaType::QVariantMap && m_delegate && m_delegateGuard) {
        const QVariantMap map = arguments.toMap();
        // A map without "method" gives an empty name, which NASBridge ignores; one without
        // "result" gives an invalid value, which it treats as an answer with no arguments.
        m_delegate->receivedByMethod(map.value(QStringLiteral("method")).toString(),
                                     map.value(QStringLiteral("result")), engine::Reply());
    }
    return engine::MethodResult::success();
}

engine::MethodResult NASFlutterPlugin::onCancelWithArguments(const engine::Value &)
{
    return engine::MethodResult::success();
}

bool NASFlutterPlugin::hasSink() const
{
    // Cancelling leaves m_eventSink set, so having a sink is not enough and the sink itself is
    // asked whether it is active.
    return m_eventSink && m_eventSink->isActive();
}

void NASFlutterPlugin::sendByMethod(const QString &method, const QVariant &parameter)
{
    if (!parameter.isValid() || !m_eventSink)
        return;
    qCInfo(lcNimvara).noquote() << QStringLiteral("native send method to flutter , method: %1 , arguments: %2 \n")
                                       .arg(method, nimvara::redactedForLog(parameter));
    // The method name serves only the log line; just the parameter travels, so the module can
    // learn the method only from what the caller put in there.
    m_eventSink->success(parameter);
}

void NASFlutterPlugin::clean()
{
    if (m_messenger) {
        // Name and side have to match those in the constructor for the empty handler to replace
        // the one set there.
        engine::MethodChannel(m_messenger, kReceiveChannel, engine::Side::Native).setMethodCallHandler({});
        engine::EventChannel(m_messenger, kSendChannel).setStreamHandler({});
    }
    m_eventSink.reset();
    clearDelegate();
}
