#pragma once

#include <http/http_data.h>

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <concepts>
#include <optional>

class HttpResponse;

// The outcome record view models hand their pages.
struct NasResult
{
    QString code;
    QString message;
};

/**
 * The NAS answer envelope {"errorCode", "errorMsg", "data"} as the relay delivered it, or one
 * the client made for a failure ("-10" undecodable, negative HTTP codes, refusals).
 */
class CommonNasResponse
{
public:
    QString errorCode;
    std::optional<QString> errorMsg;
    HttpData data;  // invalid: absent; stays JSON when the answer came as JSON

    // Strict: "errorMsg" and "errorCode" must be text; otherwise "-10" and a log line.
    static CommonNasResponse fromJson(const QVariantMap &json);
    static CommonNasResponse fromJson(const QJsonObject &json);
    // Turns the control server's answer into the envelope (200/206 with a non-empty map).
    static CommonNasResponse fromHttpResponse(const HttpResponse &response);
    static CommonNasResponse failure(QString code, std::optional<QString> message = std::nullopt);

    QVariantMap toJson() const;
};

// Text of a typed answer's data for log lines.
template <typename T>
QString nasDataText(const T &value)
{
    if constexpr (std::same_as<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (requires { value.toString(); })
        return value.toString();
    else if constexpr (requires { value.size(); })
        return QStringLiteral("[%1 entries]").arg(value.size());
    else
        return QStringLiteral("{...}");
}

/**
 * The typed answer of one NAS request. The outcome tests compare `errorCode` as text. Decoding
 * faults of a success answer come back as "-10" with the fault in `errorMsg`, never as a throw.
 */
template <typename T>
class NasResponse
{
public:
    std::optional<QString> errorCode;
    std::optional<QString> errorMsg;
    std::optional<T> data;

    NasResponse() = default;
    NasResponse(std::optional<QString> code, std::optional<QString> msg, std::optional<T> d = std::nullopt)
        : errorCode(std::move(code)), errorMsg(std::move(msg)), data(std::move(d))
    {
    }

    // errorCode and errorMsg of the envelope's JSON form, no data.
    static NasResponse fromJson(const QVariantMap &json)
    {
        NasResponse r;
        const QVariant code = json.value(QStringLiteral("errorCode"));
        const QVariant msg = json.value(QStringLiteral("errorMsg"));
        if (code.typeId() == QMetaType::QString)
            r.errorCode = code.toString();
        if (msg.typeId() == QMetaType::QString)
            r.errorMsg = msg.toString();
        return r;
    }

    bool success() const { return errorCode == QStringLiteral("0"); }
    bool timeout() const { return errorCode == QStringLiteral("-5"); }
    bool offline() const { return errorCode == QStringLiteral("-6"); }
    bool canceled() const { return errorCode == QStringLiteral("-4"); }
    // The NAS's answers for a name already in use (12051, 12054).
    bool nameTaken() const { return errorCode == QStringLiteral("12051") || errorCode == QStringLiteral("12054"); }

    NasResult toResult() const { return {errorCode.value_or(QString()), errorMsg.value_or(QString())}; }

    QString toString() const
    {
        return QStringLiteral("{errorCode: %1, errorMsg: %2, data: %3}")
            .arg(errorCode.value_or(QStringLiteral("null")), errorMsg.value_or(QStringLiteral("null")),
                 data ? nasDataText(*data) : QStringLiteral("null"));
    }
};

// The answer of a request that carries no data.
struct NasVoid
{
    QString toString() const { return QStringLiteral("null"); }
};
using NasVoidResponse = NasResponse<NasVoid>;
