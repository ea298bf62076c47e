#pragma once

#include "plugins/pelvarin/native/pelvarin_export.h"

#include <engine/messenger.h>
#include <engine/plugin_registrar.h>
#include <platform/mini_program/cloud_mini_program_ability_delegate.h>

#include <QObject>
#include <QPointer>

/**
 * Opens the operator's album mini-program in the mini-program container on the module's request
 * (channel "torvik.im/pelvarin"), and serves the container's requests to the app. Lives as long as
 * the engine's messenger it was registered on.
 */
class NAS_PELVARIN_EXPORT PelvarinPlugin : public QObject, public platform::CloudMiniProgramAbilityDelegate
{
    Q_OBJECT
public:
    static inline const char *pluginKey = "pelvarin";
    static void registerWith(const engine::PluginRegistrar &registrar);

    explicit PelvarinPlugin(QObject *parent = nullptr);

    void handleMethodCall(const engine::MethodCall &call, const engine::Reply &reply);

    void launchWebView(const QVariantMap &parameters) override;
    void JSSDKToLogout() override;
    void toLogin() override;
    void JSSDKToOpenQrCodeSannerViewController(bool needResult) override;
    void JSSDKWeChatShareChannel(const QString &channel, const QVariantMap &params) override;
    void common(const QString &name, const QVariantMap &args) override;

private:
    void openAlbum(const QString &phoneNumber, const QString &accessToken);
};
