#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The album classification service's token answer; only the access token is used.
struct AiTokenInfo
{
    std::optional<QString> accessToken;

    static AiTokenInfo fromJson(const QVariantMap &json);
};
