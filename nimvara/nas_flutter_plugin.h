#pragma once

#include "nimvara/nimvara_export.h"

#include <engine/messenger.h>

#include <QObject>
#include <QPointer>

#include <memory>

// Receives what the module sends: its method calls (with a reply handle) and the handshake (without).
class NAS_NIMVARA_EXPORT NASFlutterPluginDelegate
{
public:
    virtual ~NASFlutterPluginDelegate() = default;
    // An empty callback means the module expects no answer.
    virtual void receivedByMethod(const QString &method, const QVariant &parameter, engine::Reply callback) = 0;
};

/**
 * Owns the two host-protocol channels on one engine: the invoker method channel, on which the
 * module calls the host, and the receiver event channel, on which host requests reach the module.
 * Its delegate is held weakly; the channels hold the plug-in only through weak proxies.
 */
class NAS_NIMVARA_EXPORT NASFlutterPlugin : public QObject
{
    Q_OBJECT
public:
    explicit NASFlutterPlugin(engine::Messenger *messenger, QObject *parent = nullptr);
    ~NASFlutterPlugin() override;

    // The delegate lives as long as `guard`.
    void setDelegate(NASFlutterPluginDelegate *delegate, QObject *guard);
    void clearDelegate();

    // Pushes one event to the module; dropped while the module has not opened the stream.
    void sendByMethod(const QString &method, const QVariant &parameter);
    bool hasSink() const;

    void handleReceivedMethodCall(const engine::MethodCall &call, engine::Reply reply);
    engine::MethodResult onListenWithArguments(const engine::Value &arguments, std::shared_ptr<engine::EventSink> sink);
    engine::MethodResult onCancelWithArguments(const engine::Value &arguments);

    // Removes both handlers and drops the channels' sink.
    void clean();

private:
    QPointer<engine::Messenger> m_messenger;
    std::shared_ptr<engine::EventSink> m_eventSink;
    NASFlutterPluginDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateGuard;
};
