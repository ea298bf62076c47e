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

    // The longest access token kept: a header line of it stays well within the 8 KiB a server
    // such as nginx reads for one.
    static constexpr qsizetype kMaxAccessTokenLength = 4096;
    // The longest refresh token kept. It only travels as a form field and is kept with the
    // settings, so no header rule binds it; the bound keeps one answer from filling either.
    static constexpr qsizetype kMaxRefreshTokenLength = 65536;
    // An access token that can go out as a header value as it is: not empty, at most
    // kMaxAccessTokenLength characters, visible ASCII only (no space, control character or line
    // break).
    static bool usableAccessToken(const QString &token);
    // A refresh token worth keeping: not empty, at most kMaxRefreshTokenLength characters.
    static bool usableRefreshToken(const QString &token);
    // What a refresh answer leaves stored over `current`, for every road that refreshes: none when
    // its access token is not usable (the stored pair then stays whole). A refresh token that is
    // absent or not usable keeps the current one; a mobile, area or control-server address the
    // answer leaves out keeps the current one too, as the named clients follow them.
    static std::optional<AuthInfo> refreshedOver(AuthInfo answer, const std::optional<AuthInfo> &current);
};
