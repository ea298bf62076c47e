#pragma once

#include "bridge/internal/event/event_result.h"
#include "bridge/internal/event/user_auth_event.h"

#include <widget/module_host.h>

#include <engine/messenger.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class LoginState;
class BaseNativeResponse;
class InitRouteRequest;

// The outcome of a module request whose channel call may fail (no host handler, not implemented).
template <typename T>
struct HostCallResult
{
    T value{};
    bool failed = false;
    engine::MethodResult error;  // the channel's failure when failed
};

/**
 * The module's end of the host protocol. Host requests arrive as events on the receiver channel
 * once startConnect() has opened it (the listen arguments are the "bridge_connect" handshake); each
 * is answered by calling the same method name on the invoker channel with an EventResult. The
 * module's own requests to the host go out on the invoker channel too.
 *
 * Every host event gets exactly one answer, except "report_native_logger" (none) and "auth" /
 * "logout" that passed validation: those are announced through userAuthRequested() and
 * userLogoutRequested(), and the authentication machine that listens answers them. A malformed
 * event is answered with 4000. Everything runs on the UI loop; events are handled in arrival order.
 *
 * It is the widgets' ModuleHost from its creation on.
 */
class NasEventPlugin : public QObject, public ModuleHost
{
    Q_OBJECT
public:
    static NasEventPlugin &instance();

    // Opens the host connection once; a second call only logs.
    void startConnect();
    bool isConnected() const;

    // Answers the host's "auth" (200 "user auth success", or the code (9000) and message).
    void respondAuthResult(bool success, std::optional<int> code = {}, std::optional<QString> message = {});
    // Answers the host's "logout" with 200 "用户退出成功".
    void respondLogoutResult();

    // Requests to the host.
    QCoro::Task<bool> requestBackButtonValue() override;
    // Completes when the host answers; a host that closes the module never does.
    QCoro::Task<void> requestNativeDismiss() override;
    // The token code, or nothing when the host gave none.
    QCoro::Task<HostCallResult<std::optional<QString>>> requestTokenCode();
    // Returns at once; a refusal or failure shows a toast.
    void requestVideoPlay(const QString &videoURL, const QString &videoName);
    QCoro::Task<HostCallResult<bool>> openNative3rdApp(QString url);
    QCoro::Task<HostCallResult<bool>> openDocumentWith3rdApp(QString filename, std::optional<QString> filePath);
    // Opens the album with the login's album token and phone number (empty for no login). On iOS
    // through the mini-program plug-in, which never answers, so this never completes; on Android
    // the host opens it, and this completes with the host's answer or the channel's failure.
    QCoro::Task<engine::MethodResult> openH5App(const LoginState *login);

    // -1 not asked yet, 0 no, 1 yes.
    int backButtonCache() const { return m_backButtonCache; }

signals:
    // The host asked for an initial route; the route layer keeps and opens it. The host is
    // answered right after this returns.
    void initRouteRequested(std::shared_ptr<InitRouteRequest> request);

signals:
    // A valid "auth" from the host; answer it with respondAuthResult().
    void userAuthRequested(const UserAuthRequest &request);
    // The host's "logout"; answer it with respondLogoutResult().
    void userLogoutRequested();

private:
    NasEventPlugin();

    engine::Messenger *messenger() const;
    void handleNativeRequest(const engine::Value &event);
    void handleSDKInitRequest(const QString &appkey);
    void handleUserAuthRequest(const UserAuthRequest &request);
    void handleUserLogoutRequest();
    void handleInitRouteEvent(std::shared_ptr<InitRouteRequest> request);
    void invoke(const BaseNativeResponse &response);

    QPointer<engine::Messenger> m_connectedMessenger;
    int m_subscription = 0;
    int m_backButtonCache = -1;
};
