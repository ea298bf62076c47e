/*
 * Pairs requests and answers by method name. handleRequest() files a request as a listener or,
 * when needSend is set, among those awaiting an answer, and sends it at once or parks it until
 * bridge_connect arrives. receivedByMethod() takes what the plug-in delivers, finds the request it
 * belongs to, fills that request's response and hands it to the completion. setPlugin() and
 * clean() reset the connected state, so bridge_connect must come again before anything is sent.
 */
#include "nimvara/nas_bridge.h"

#include "nimvara/nas_log.h"
#include "nimvara/nas_request.h"
#include "nimvara/nas_response.h"

namespace {
// Other method names are answered with notImplemented. bridge_connect is absent because
// receivedByMethod() deals with it before looking here.
const QStringList kKnownMethods{QStringLiteral("sdk_init"),
                                QStringLiteral("auth"),
                                QStringLiteral("logout"),
                                QStringLiteral("request_token_code"),
                                QStringLiteral("request_video_play"),
                                QStringLiteral("request_dismiss"),
                                QStringLiteral("show_back_button"),
                                QStringLiteral("open_schema_app"),
                                QStringLiteral("set_init_route_params"),
                                QStringLiteral("open_h5_app")};
}

NASBridge::NASBridge(QObject *parent) : QObject(parent) {}

NASBridge::~NASBridge()
{
    // The plug-in is not owned and may outlive the bridge, so it must let go of its delegate
    // pointer here.
    if (m_plugin)
        m_plugin->clearDelegate();
}

void NASBridge::setPlugin(NASFlutterPlugin *plugin)
{
    if (m_plugin && m_plugin != plugin)
        m_plugin->clearDelegate();
    m_plugin = plugin;
    if (plugin)
        plugin->setDelegate(this, this);
    m_pluginConnected = false;
}

void NASBridge::handleRequest(std::shared_ptr<NASRequest> request,
                              std::function<void(std::shared_ptr<NASResponse>)> completion)
{
    if (!request)
        return;
    request->completion = std::move(completion);
    const QString method = request->method();
    if (method.isEmpty()) {
        // A request without a method could never be answered.
        if (request->completion)
            request->completion(NASResponse::responseWithCode(4000, QStringLiteral("invalid arguments")));
        return;
    }
    if (!request->needSend) {
        m_listeners.insert(method, request);
        return;
    }
    // Filed before sending, so an answer that arrives during send() already finds its request. An
    // unconnected request sits in both lists: one drives the sending, the other the matching.
    m_awaitingAnswer[method].append(request);
    if (!m_pluginConnected)
        m_needSendRequestArray.append(request);
    else
        send(*request);
}

void NASBridge::send(const NASRequest &request)
{
    if (m_plugin)
        m_plugin->sendByMethod(request.method(), request.requestDic());
}

void NASBridge::receivedByMethod(const QString &method, const QVariant &parameter, engine::Reply callback)
{
    if (method.isEmpty())
        return;
    if (method == QStringLiteral("bridge_connect")) {
        m_pluginConnected = true;
        // The queue is emptied before the loop: a request made while these go out is sent directly
        // and does not change the list being walked.
        const auto queued = std::exchange(m_needSendRequestArray, {});
        for (const auto &request : queued) {
            if (request->needSend)
                send(*request);
        }
        return;
    }
    if (!kKnownMethods.contains(method)) {
        if (callback)
            callback(engine::MethodResult::notImplemented());
        return;
    }

    std::shared_ptr<NASRequest> request;
    auto awaiting = m_awaitingAnswer.find(method);
    // Waiting host requests come before the listener. With two auth requests waiting and an auth
    // listener set, the first two auth calls go to the requests in order and the third to the
    // listener, which stays registered for later calls.
    if (awaiting != m_awaitingAnswer.end() && !awaiting->isEmpty()) {
        request = awaiting->takeFirst();
    } else {
        request = m_listeners.value(method);
    }
    if (!request) {
        qCInfo(lcNimvara) << "no request waits for" << method << "; the call is dropped";
        return;
    }
    auto response = buildResponse(*request, parameter);
    // Attached before the completion runs, and to a failure response too, so the host receives a
    // response that already has its callback.
    response->setupWithCallback(std::move(callback));
    if (request->completion)
        request->completion(response);
}

std::shared_ptr<NASResponse> NASBridge::buildResponse(const NASRequest &request, const QVariant &parameter) const
{
    auto failure = [] { return NASResponse::responseWithCode(4005, QStringLiteral("parameter parse error")); };
    auto response = request.makeResponse();
    // A missing parameter is not a parse error: the response goes out as the request made it.
    // Anything present must be a map or hash, so a string or list ends in code 4005.
    if (!parameter.isValid() || parameter.isNull())
        return response;
    QVariantMap arguments;
    if (parameter.typeId() == QMetaType::QVariantMap) {
        arguments = parameter.toMap();
    } else if (parameter.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = parameter.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) arguments.insert(it.key(), it.value());
    } else {
        return failure();
    }
    if (!response->mapFrom(arguments))
        return failure();
    return response;
}

void NASBridge::clean()
{
    m_listeners.clear();
    m_awaitingAnswer.clear();
    m_needSendRequestArray.clear();
    m_pluginConnected = false;
    if (m_plugin)
        m_plugin->clearDelegate();
    m_plugin = nullptr;
}

std::unique_ptr<NASBridge> NASBridge::copyFrom() const
{
    auto copy = std::make_unique<NASBridge>();
    // The table is copied but the request objects are shared, so both bridges run the same
    // completions.
    copy->m_listeners = m_listeners;
    return copy;
}
