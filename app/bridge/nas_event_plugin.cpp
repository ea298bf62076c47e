/*
 * Links the module to its native host over message channels, turning host events into handler
 * calls or Qt signals and module requests into channel calls. An incoming event is parsed, then
 * dispatched by its request type; a handler either answers at once through invoke() or emits a
 * signal whose listener answers later through a respond method. Outgoing requests build their
 * channel per call from the current engine, so they do not depend on startConnect(), which only
 * opens the incoming direction. Replies can fail on two levels, the channel call itself and the
 * code inside the returned map, and the request methods treat these separately.
 */
#include "bridge/nas_event_plugin.h"

#include "bridge/event/init_route_event.h"
#include "bridge/internal/const/nas_const.h"
#include "bridge/internal/event/connect_event.h"
#include "bridge/internal/event/not_impl_event.h"
#include "bridge/internal/event/report_native_logger_event.h"
#include "bridge/internal/event/sdk_init_event.h"
#include "bridge/internal/event/user_auth_event.h"
#include "bridge/internal/event/user_logout_event.h"
#include <core/logger/log.h>
#include <login/repository/login_state.h>
#include <widget/loading/common_toast.h>

#include <engine/engine.h>
#include <engine/event_channel.h>
#include <engine/method_channel.h>
#include <engine/value.h>
#include <platform/platform_os.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kNasEventPluginTag = QStringLiteral("eventPlugin");

// Built anew for each call, so a message goes to the engine that is current at that moment, not to
// the messenger remembered by startConnect().
engine::MethodChannel invoker(engine::Messenger *messenger)
{
    return engine::MethodChannel(messenger, NasConst::invokerChannel, engine::Side::App);
}

QString jsonText(const QVariantMap &map)
{
    // The compact form has no line breaks, which keeps a logged map on one line.
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// True for a non-empty text; otherwise runs the refusal and gives false.
template <typename F>
bool requireNotNull(const std::optional<QString> &value, F onMissing)
{
    // An absent value and an empty string both count as missing. The refusal has already been sent
    // when this gives false, so the caller only has to return.
    if (value && !value->isEmpty())
        return true;
    onMissing();
    return false;
}

}  // namespace

NasEventPlugin &NasEventPlugin::instance()
{
    // Created on first use and never deleted, so no destructor of the plug-in runs during static
    // teardown at exit.
    static NasEventPlugin *plugin = new NasEventPlugin();
    return *plugin;
}

NasEventPlugin::NasEventPlugin()
{
    ModuleHost::setCurrent(this);
}

engine::Messenger *NasEventPlugin::messenger() const
{
    engine::Engine *engine = engine::Engine::current();
    return engine ? engine->messenger() : nullptr;
}

bool NasEventPlugin::isConnected() const
{
    // The QPointer turns null when the messenger is destroyed, so a subscription made on a
    // messenger that is gone no longer counts and startConnect() can subscribe again.
    return m_subscription != 0 && m_connectedMessenger;
}

void NasEventPlugin::startConnect()
{
    if (isConnected()) {
        Log::shared().info(kNasEventPluginTag, QStringLiteral("nas event plugin has been connected"));
        return;
    }
    // With no current engine this returns before any state is set, so a later call can still
    // connect.
    engine::Messenger *target = messenger();
    if (!target) {
        Log::shared().warning(kNasEventPluginTag, QStringLiteral("no engine to connect the host channel on"));
        return;
    }
    const ConnectEventResponse handshake{EventResult(NasConst::codeSuccess)};
    engine::EventChannel receiver(target, NasConst::receiverChannel);
    // The listener can outlive this object as far as the channel knows, so it captures a QPointer
    // and checks it before each dispatch.
    QPointer<NasEventPlugin> self(this);
    m_connectedMessenger = target;
    m_subscription = receiver.listen(handshake.toJson(), [self](engine::StreamEvent event) {
        // Stream errors are not requests; they are ignored.
        if (self && event.kind == engine::StreamEvent::Kind::Data)
            self->handleNativeRequest(event.value);
    });
}

void NasEventPlugin::handleNativeRequest(const engine::Value &event)
{
    const NativeEventParse parse = BaseNativeEventParser::parseRequest(event);
    // Without a request there is no method name to answer under, so the not-implemented answer
    // carries an empty one.
    if (parse.kind == NativeEventParse::Kind::NoRequest) {
        invoke(NotImplEventResponse(QString()));
        return;
    }
    // A malformed event still has its method name, so the refusal goes back under that name; the
    // parser's reason is only logged and not sent to the host.
    if (parse.kind == NativeEventParse::Kind::Malformed) {
        Log::shared().warning(kNasEventPluginTag,
                              QStringLiteral("refused host event %1 : %2").arg(parse.method, parse.reason));
        invoke(BaseNativeResponse(parse.method,
                                  EventResult(NasConst::codeInvalidArguments, NasConst::msgInvalidArguments)));
        return;
    }
    const auto &request = parse.request;
    // The casts pick the handler by the request's concrete type, and the first match wins. A new
    // request type needs its own branch here, or it falls through to the not-implemented answer.
    // That last branch dereferences the request, so the parser has to deliver a non-null one for
    // this kind.
    if (auto init = std::dynamic_pointer_cast<SDKInitRequest>(request))
        handleSDKInitRequest(init->appkey);
    else if (auto auth = std::dynamic_pointer_cast<UserAuthRequest>(request))
        handleUserAuthRequest(*auth);
    else if (std::dynamic_pointer_cast<UserLogoutRequest>(request))
        handleUserLogoutRequest();
    else if (auto logger = std::dynamic_pointer_cast<ReportNativeLoggerRequest>(request))
        logger->print();
    else if (auto route = std::dynamic_pointer_cast<InitRouteRequest>(request))
        handleInitRouteEvent(route);
    else
        invoke(NotImplEventResponse(request->method));
}

void NasEventPlugin::handleSDKInitRequest(const QString &appkey)
{
    // The key is only tested for being non-empty; the answer, 4000 or 200, goes out at once and no
    // signal is emitted.
    if (appkey.isEmpty())
        invoke(SDKInitResponse(EventResult(NasConst::codeInvalidArguments, QStringLiteral("appkey不能为空"))));
    else
        invoke(SDKInitResponse(EventResult(NasConst::codeSuccess)));
}

// The auth type decides which fields are mandatory: 3 needs a mobile number and an area number, 0
// to 2 need a token, and other values are refused. For example, type 3 with a mobile number but an
// empty areaNo is answered with 4000 and "areaNo不能为空", and no signal is emitted. A refusal answers
// the host here, so emitting the signal as well would lead to two answers.
void NasEventPlugin::handleUserAuthRequest(const UserAuthRequest &request)
{
    auto refuse = [this](const QString &message) { respondAuthResult(false, NasConst::codeInvalidArguments, message); };
    if (request.authType == 3) {
        if (!requireNotNull(request.mobile, [&] { refuse(QStringLiteral("mobile不能为空")); }))
            return;
        if (!requireNotNull(request.areaNo, [&] { refuse(QStringLiteral("areaNo不能为空")); }))
            return;
        // The request is passed by reference and belongs to the event being handled. A directly
        // connected slot that answers later must copy the fields it needs before it returns.
        emit userAuthRequested(request);
        return;
    }
    if (request.authType >= 0 && request.authType <= 2) {
        if (!request.token || request.token->isEmpty()) {
            refuse(QStringLiteral("授权token不能为空"));
            return;
        }
        emit userAuthRequested(request);
        return;
    }
    refuse(QStringLiteral("未知的授权类型"));
}

void NasEventPlugin::respondAuthResult(bool success, std::optional<int> code, std::optional<QString> message)
{
    // On success the code and message arguments are ignored and fixed ones are sent. On failure
    // each falls back on its own, so a message without a code goes out with 9000.
    if (success)
        invoke(UserAuthResponse(EventResult(NasConst::codeSuccess, QStringLiteral("user auth success"))));
    else
        invoke(UserAuthResponse(EventResult(code.value_or(NasConst::codeAuthFailed),
                                            message.value_or(QStringLiteral("user auth failed")))));
}

void NasEventPlugin::handleUserLogoutRequest()
{
    // No answer is sent here; the host waits until the listener calls respondLogoutResult().
    emit userLogoutRequested();
}

void NasEventPlugin::respondLogoutResult()
{
    invoke(UserLogoutResponse(EventResult(NasConst::codeSuccess, QStringLiteral("用户退出成功"))));
}

void NasEventPlugin::handleInitRouteEvent(std::shared_ptr<InitRouteRequest> request)
{
    // Directly connected slots have run by the time the answer goes out, so the host hears of
    // success after the route was handed over. The pointer is moved from here and must not be used
    // after this line.
    emit initRouteRequested(std::move(request));
    invoke(InitRouteResponse(EventResult(NasConst::codeSuccess, QStringLiteral("Success"))));
}

void NasEventPlugin::invoke(const BaseNativeResponse &response)
{
    // Only the result travels as the arguments; the method name is what lets the host match the
    // answer to its request. What the host returns for this call is dropped by the empty callback.
    const QVariantMap param = response.result.toJson();
    Log::shared().info(kNasEventPluginTag, QStringLiteral("flutter invoke native method : ") + response.method +
                                               QStringLiteral(", param : ") + jsonText(param));
    invoker(messenger()).invokeMethod(response.method, param, [](engine::MethodResult) {});
}

QCoro::Task<bool> NasEventPlugin::requestBackButtonValue()
{
    // Once a valid answer is cached the host is not asked again. At -1 the host is asked, and
    // calls made before the first answer arrives each send their own request.
    if (m_backButtonCache == 0 || m_backButtonCache == 1)
        co_return m_backButtonCache == 1;
    QPointer<NasEventPlugin> self(this);
    const engine::MethodResult result = co_await invoker(messenger()).invoke(NasConst::showBackButton);
    // The object may have gone during the wait, so self is tested before the cache is written.
    // This and the two failure exits below leave the cache at -1, so a failed attempt gives false
    // but the next call asks again.
    if (!self || !result.isSuccess())
        co_return false;
    const auto answer = NasValue::decodeMap(result.value);
    if (!answer || answer->isEmpty())
        co_return false;
    if (engine::intValue(answer->value(QStringLiteral("code"))) != NasConst::codeSuccess)
        co_return false;
    const QVariant data = answer->value(QStringLiteral("data"));
    // Only the string "true" counts: code 200 with data "true" caches 1, while a boolean true is
    // not a string and caches 0.
    const bool show = NasValue::isString(data) && data.toString() == QStringLiteral("true");
    self->m_backButtonCache = show ? 1 : 0;
    co_return show;
}

QCoro::Task<void> NasEventPlugin::requestNativeDismiss()
{
    // The result is discarded, so a failed channel call completes this task just as a successful
    // one does.
    co_await invoker(messenger()).invoke(NasConst::requestDismiss);
}

QCoro::Task<HostCallResult<std::optional<QString>>> NasEventPlugin::requestTokenCode()
{
    HostCallResult<std::optional<QString>> out;
    const engine::MethodResult result = co_await invoker(messenger()).invoke(NasConst::requestTokenCode);
    // Only a failure of the channel sets failed. A reply that is no map, lacks a code or reports
    // an unsuccessful one leaves failed false and the value unset, so callers must test both.
    if (!result.isSuccess()) {
        out.failed = true;
        out.error = result;
        co_return out;
    }
    const auto answer = NasValue::decodeMap(result.value);
    if (!answer || !answer->contains(QStringLiteral("code")))
        co_return out;
    const auto eventResult = EventResult::fromJson(answer);
    if (!eventResult || !eventResult->success())
        co_return out;
    const auto data = NasValue::decodeMap(eventResult->data);
    if (!data)
        co_return out;
    out.value = data->value(QStringLiteral("tokenCode")).toString();
    co_return out;
}

void NasEventPlugin::requestVideoPlay(const QString &videoURL, const QString &videoName)
{
    const QVariantMap arguments{{QStringLiteral("videoURL"), videoURL}, {QStringLiteral("videoName"), videoName}};
    // The callback captures nothing of this object, so it may run after the plug-in's caller has
    // gone. A failed call or an unreadable reply shows the fallback text; a readable refusal shows
    // the host's own message if it has one.
    invoker(messenger()).invokeMethod(NasConst::requestVideoPlay, arguments, [](engine::MethodResult result) {
        const QString fallback = QStringLiteral("暂不支持播放");
        if (!result.isSuccess()) {
            CommonToast::show(fallback);
            return;
        }
        const auto eventResult = EventResult::fromJson(NasValue::decodeMap(result.value));
        if (!eventResult) {
            CommonToast::show(fallback);
            return;
        }
        if (!eventResult->success())
            CommonToast::show(eventResult->message.value_or(fallback));
    });
}

namespace {
// The method and arguments are taken by value because the coroutine keeps its parameters across
// the suspension, while references to a caller's temporaries would dangle. A reply that is no map,
// or has another code than 200, gives value false with failed still false.
QCoro::Task<HostCallResult<bool>> askForCode200(engine::Messenger *messenger, QString method, QVariantMap arguments)
{
    HostCallResult<bool> out;
    const engine::MethodResult result = co_await invoker(messenger).invoke(method, arguments);
    if (!result.isSuccess()) {
        out.failed = true;
        out.error = result;
        co_return out;
    }
    const auto answer = NasValue::decodeMap(result.value);
    if (!answer)
        co_return out;
    out.value = engine::intValue(answer->value(QStringLiteral("code"))) == NasConst::codeSuccess;
    co_return out;
}
}  // namespace

QCoro::Task<HostCallResult<bool>> NasEventPlugin::openNative3rdApp(QString url)
{
    return askForCode200(messenger(), NasConst::openSchemaApp, {{QStringLiteral("url"), url}});
}

QCoro::Task<HostCallResult<bool>> NasEventPlugin::openDocumentWith3rdApp(QString filename,
                                                                         std::optional<QString> filePath)
{
    // A missing path is passed as an invalid QVariant under its key, so the key is present in both
    // cases.
    return askForCode200(messenger(), NasConst::openLocalFile,
                         {{QStringLiteral("filename"), filename},
                          {QStringLiteral("filePath"), filePath ? QVariant(*filePath) : QVariant()}});
}

// Without a login both the token and the phone number are empty strings and the host is still
// asked. The channel result is returned undecoded, so the caller has to look at the code inside
// it. The Android branch sends a map with named keys; the other branch sends a list, where the
// position gives each entry its meaning and must be kept.
QCoro::Task<engine::MethodResult> NasEventPlugin::openH5App(const LoginState *login)
{
    // Read before the first suspension: the login state may go while the host is asked.
    const QString token = login ? login->aiAccessToken().value_or(QString()) : QString();
    const QString phone = login ? login->signedInMobile() : QString();
    if (platform::Platform::isAndroid()) {
        // There the host opens the album web app itself.
        const QVariantMap arguments{{QStringLiteral("token"), token}, {QStringLiteral("phone"), phone}};
        co_return co_await invoker(messenger()).invoke(NasConst::openH5App, arguments);
    }
    // On iOS the album opens inside the mini-program container and nothing goes to the host. The
    // first two entries are the container's own key and secret, which the plug-in holds itself.
    const QVariantList arguments{QString(), QString(), token, phone};
    co_return co_await engine::MethodChannel(messenger(), NasConst::pelvarinChannel, engine::Side::App)
        .invoke(QStringLiteral("initWithMiniProgramConfig"), arguments);
}
