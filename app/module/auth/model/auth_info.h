#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The sign-in answer: token pair, mobile, area number and control-server address.
struct AuthInfo
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expire;
    std::optional<QString> mobile;
    std::optional<QString> areaNo;
    std::optional<QString> driveUrl;

    static AuthInfo fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
};
