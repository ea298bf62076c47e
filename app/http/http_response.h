#pragma once

#include "http/http_data.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/**
 * The one result of every HTTP request: the server's envelope {"code", "msg", "data"} decoded, or
 * an envelope the client made for a failure. 200 and 206 are success; negative codes are the
 * client's own (-1 failed, -2 undecodable or bad arguments, -4 cancelled, -5 time-out, -6 offline).
 */
class HttpResponse
{
public:
    HttpResponse() = default;
    HttpResponse(int code, QString message);

    // "code" (-1 when missing), "msg" ("" when missing) and "data".
    static HttpResponse fromJson(const QVariantMap &json);
    // The same from the parsed object; "data" stays JSON until someone reads it as a QVariant.
    static HttpResponse fromJson(const QJsonObject &json);
    // The same straight from the answer's text, "data" kept as its text when it is an object or a
    // list. None when the text is not read here (not a JSON object, or any form the general parser
    // must settle): decode it with QJsonDocument then.
    static std::optional<HttpResponse> fromJsonText(const QByteArray &body);
    static HttpResponse success(QVariant data = {});
    static HttpResponse failure(QString error = {});

    int code = -1;
    QString message;
    HttpData data;                 // any JSON value, or invalid for none
    std::optional<QString> error;  // the cause of a client-side failure

    bool isSuccess() const { return code == 200 || code == 206; }
    bool isTimeout() const { return code == -5; }
    bool isDisconnected() const { return code == -6; }

    // The data as a map: a map is copied, a JSON text of an object is decoded; anything else
    // (a list, a text that is no object, no data) gives none. A found map is kept for later calls.
    std::optional<QVariantMap> dataMap() const;

    QString toString() const;

private:
    mutable std::optional<QVariantMap> m_dataMap;
};
