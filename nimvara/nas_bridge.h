#pragma once

#include "nimvara/nas_flutter_plugin.h"
#include "nimvara/nimvara_export.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class NASRequest;
class NASResponse;

/**
 * The native end of the host protocol. Holds host requests back until the module has connected,
 * then sends them in the order they were made; routes each module answer to the completion of the
 * oldest unanswered request of that method, so every completion runs exactly once; and routes the
 * module's own requests to the listener registered for the method (one per method, the latest).
 */
class NAS_NIMVARA_EXPORT NASBridge : public QObject, public NASFlutterPluginDelegate
{
    Q_OBJECT
public:
    explicit NASBridge(QObject *parent = nullptr);
    ~NASBridge() override;

    // Makes this bridge the plug-in's delegate and marks it unconnected.
    void setPlugin(NASFlutterPlugin *plugin);
    void handleRequest(std::shared_ptr<NASRequest> request,
                       std::function<void(std::shared_ptr<NASResponse>)> completion);
    void receivedByMethod(const QString &method, const QVariant &parameter, engine::Reply callback) override;
    // Forgets every request and the plug-in.
    void clean();
    // A new unconnected bridge with the same listener registrations and nothing queued.
    std::unique_ptr<NASBridge> copyFrom() const;

    bool pluginConnected() const { return m_pluginConnected; }

private:
    void send(const NASRequest &request);
    std::shared_ptr<NASResponse> buildResponse(const NASRequest &request, const QVariant &parameter) const;

    bool m_pluginConnected = false;
    QPointer<NASFlutterPlugin> m_plugin;
    // Listener registrations, one per method; a later one replaces an earlier one.
    QHash<QString, std::shared_ptr<NASRequest>> m_listeners;
    // Sent requests waiting for the module's answer, oldest first, per method.
    QHash<QString, QList<std::shared_ptr<NASRequest>>> m_awaitingAnswer;
    // Requests made before the module connected, in the order they were made.
    QList<std::shared_ptr<NASRequest>> m_needSendRequestArray;
};
