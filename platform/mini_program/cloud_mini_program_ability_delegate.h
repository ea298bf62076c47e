#pragma once

#include "platform/platform_export.h"

#include <QString>
#include <QVariantMap>

namespace platform {

// What a mini-program asks of the app that hosts the container.
class NAS_PLATFORM_EXPORT CloudMiniProgramAbilityDelegate
{
public:
    virtual ~CloudMiniProgramAbilityDelegate() = default;
    virtual void launchWebView(const QVariantMap &parameters) = 0;
    virtual void JSSDKToLogout() = 0;
    virtual void toLogin() = 0;
    virtual void JSSDKToOpenQrCodeSannerViewController(bool needResult) = 0;
    virtual void JSSDKWeChatShareChannel(const QString &channel, const QVariantMap &params) = 0;
    virtual void common(const QString &name, const QVariantMap &args) = 0;
};

}  // namespace platform
