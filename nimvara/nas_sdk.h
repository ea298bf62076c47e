#pragma once

#include "nimvara/nimvara_export.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace engine {
class Engine;
}
class NASBridge;
class NASSDKContentViewController;

/**
 * The host app's entry to the module: initialise with an app key and an engine, sign a user in or
 * out, open the upload page, show the content view, and answer the module's requests through
 * listeners. One per process; everything runs on the UI thread.
 *
 * Each completion runs exactly once, with the module's answer or with one of the library's own
 * codes: 200, 3000 (plug-ins not registered), 3001 (engine did not run), 4000 (invalid arguments),
 * 4005 (unreadable answer). A request made before the module connected waits for it.
 */
class NAS_NIMVARA_EXPORT NASSDK : public QObject
{
    Q_OBJECT
public:
    // (code, message); the message is a null text when there is none.
    using Completion = std::function<void(int code, QString message)>;
    using TokenCodeReply = std::function<void(std::optional<QString> tokenCode)>;
    using VideoPlayReply = std::function<void(bool played, std::optional<QString> message)>;
    using BoolReply = std::function<void(bool)>;

    static NASSDK &sharedInstance();

    NASSDKContentViewController *contentViewController() const;
    void addContentViewControllerDismissedListener(std::function<void()> listener);

    void initWithAppKey(const QString &appKey, engine::Engine *flutterEngine, Completion completion);
    void setAuthToken(const QString &token, int type, Completion completion);
    void authWithAccount(const QString &mobile, const QString &password, const QString &areaNo, Completion completion);
    void logoutWithCompletion(Completion completion);
    void openFileUpload(const QVariantList &arguments, Completion completion);
    // The first route the module opens once a user is signed in ("set_init_route_params").
    void setInitRouteParams(const QString &path, const QVariantList &arguments, Completion completion);

    void addTokenCodeRequestListener(std::function<void(TokenCodeReply)> listener);
    // listener(video name, video URL, reply)
    void addVideoPlayRequestListener(std::function<void(QString, QString, VideoPlayReply)> listener);
    void addFlutterShowBackButtonRequestListener(std::function<void(BoolReply)> listener);
    void addContainerVCDismissRequestListener(std::function<void()> listener);
    // listener(link, reply)
    void addOpenSchemaUrlRequestListener(std::function<void(QString, BoolReply)> listener);

    bool flutterPluginsRegistered() const { return m_flutterPluginsRegistered; }
    bool sdkInitialized() const { return m_sdkInitialized; }

private:
    friend class NimvaraPlugin;
    NASSDK();
    void installBuiltInListeners();

    NASBridge *m_bridge;
    QPointer<NASSDKContentViewController> m_sdkViewController;
    std::function<void()> m_sdkVCDismissedBlock;
    bool m_flutterPluginsRegistered = false;
    bool m_sdkInitialized = false;
};
