#pragma once

#include "platform/platform_export.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The container's configuration: who the app is and which user the mini-programs run for.
struct NAS_PLATFORM_EXPORT CloudMiniProgramConfig
{
    QString appKey;
    QString appSecret;
    QString phoneNumber;
    QString accessToken;
    std::optional<QStringList> whiteLists;

    static CloudMiniProgramConfig configWithAppKey(QString appKey, QString appSecret, QString phoneNumber,
                                                   QString accessToken, std::optional<QStringList> whiteLists);
};

}  // namespace platform
