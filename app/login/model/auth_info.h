#pragma once

#include "login/model/json_fields.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The sign-in answer: token pair, mobile, area number and control-server address.
struct AuthInfo
{
    std::optional<QString> mobile;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expire;
    std::optional<QString> areaNo;
    std::optional<QString> driveUrl;  // always ends with "/"

    // "expire" may be a number or a decimal text; a text that is no number fails the decoding.
    static Decoded<AuthInfo> fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
};
