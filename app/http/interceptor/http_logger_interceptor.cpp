#include "http/interceptor/http_logger_interceptor.h"

#include <core/logger/log.h>

#include <redact/redact.h>

#include <QJsonDocument>

namespace {
const QString kHttpLoggerInterceptorTag = QStringLiteral("http");
constexpr int kBodyChars = 4096;

// Answers whose "data" is a token or the password key in itself.
bool answerIsToken(const QString &path)
{
    // The album's sign-in address signs whoever opens it in: it is a secret as a whole.
    return path.endsWith(QLatin1String("nas/user/upload/userInfo")) || path.endsWith(QLatin1String("nas/user/key")) ||
           path.endsWith(QLatin1String("nas/nubrel/getUnifyAccountLoginUrlOfAlbum"));
}

// Request members that are secrets only in these requests: the text-message code that proves the
// phone when an account is made ("code" elsewhere is an answer's status).
QStringList requestSecrets(const QString &path)
{
    if (path.endsWith(QLatin1String("nas/user/register")) || path.endsWith(QLatin1String("nas/account/addSubAccount")))
        return {QStringLiteral("code")};
    return {};
}
}  // namespace

HttpLoggerInterceptor::HttpLoggerInterceptor(bool requestBody, bool responseBody)
    : m_requestBody(requestBody), m_responseBody(responseBody)
{
}

QString HttpLoggerInterceptor::maskedHeaderValue(const QByteArray &name, const QByteArray &value)
{
    if (Redact::isSecretHeader(name))
        return value.isEmpty() ? QString() : QStringLiteral("***");
    return Redact::text(QString::fromUtf8(value));
}

QString HttpLoggerInterceptor::describeBody(const QVariant &data, const QString &path)
{
    if (!data.isValid() || data.isNull())
        return QString();
    const QStringList secrets = requestSecrets(path);
    if (data.userType() == qMetaTypeId<FormData>()) {
        QStringList fields;
        // The form is a copy; iterate a named one, not a reference into the temporary.
        const FormData form = data.value<FormData>();
        for (const auto &[name, value] : form.fields()) {
            if (value.userType() == qMetaTypeId<MultipartFile>()) {
                const auto file = value.value<MultipartFile>();
                fields << QStringLiteral("%1: <file %2, %3 bytes>").arg(name, file.filename).arg(file.content.size());
            } else if (Redact::isSecretKey(name) || secrets.contains(name)) {
                fields << name + QStringLiteral(": ***");
            } else {
                fields << Redact::text(QStringLiteral("%1: %2").arg(name, value.toString()), kBodyChars);
            }
        }
        return QStringLiteral("form{") + fields.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (data.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<%1 bytes>").arg(data.toByteArray().size());
    if (data.typeId() == QMetaType::QVariantMap || data.typeId() == QMetaType::QVariantList)
        return Redact::json(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact), kBodyChars, secrets);
    return Redact::text(data.toString(), kBodyChars);
}

QString HttpLoggerInterceptor::describeAnswer(const QByteArray &body, const QString &path)
{
    // Cut to the line first, so a large answer costs no more than the line; what the cut leaves
    // open at the end (a value, an address) is masked to the end.
    return Redact::json(body, kBodyChars, answerIsToken(path) ? QStringList{QStringLiteral("data")} : QStringList());
}

// The lines are worked out when the log handles them, a turn later: an upload's next piece would
// otherwise wait for its answer's line and its own request's line to be masked.
QCoro::Task<HttpInterceptor::RequestStep> HttpLoggerInterceptor::onRequest(RequestOptions options)
{
    Log::shared().infoLater(kHttpLoggerInterceptorTag, [options, withBody = m_requestBody] {
        QStringList lines;
        lines << QStringLiteral("*** Request *** ") + QString::fromLatin1(httpMethodText(options.method)) +
                     QLatin1Char(' ') + Redact::address(options.uri().toString());
        for (const auto &[name, value] : options.headers)
            lines << QString::fromUtf8(name) + QStringLiteral(": ") + maskedHeaderValue(name, value);
        if (withBody) {
            const QString body = describeBody(options.data, options.path);
            if (!body.isEmpty())
                lines << QStringLiteral("data: ") + body;
        }
        return lines.join(QLatin1Char('\n'));
    });
    co_return options;
}

QCoro::Task<HttpInterceptor::ResponseStep> HttpLoggerInterceptor::onResponse(RawResponse response)
{
    const bool withBody = m_responseBody && response.request.savePath.isEmpty();
    Log::shared().infoLater(kHttpLoggerInterceptorTag,
                            [status = response.statusCode, request = response.request,
                             body = withBody ? std::optional<QByteArray>(response.body) : std::nullopt] {
                                QString line = QStringLiteral("*** Response *** %1 ").arg(status) +
                                               Redact::address(request.uri().toString());
                                if (body)
                                    line += QStringLiteral("\nbody: ") + describeAnswer(*body, request.path);
                                return line;
                            });
    co_return response;
}

QCoro::Task<HttpInterceptor::ErrorStep> HttpLoggerInterceptor::onError(HttpError error)
{
    QString line = QStringLiteral("*** Error *** ") + Redact::text(error.message);
    if (m_responseBody && error.response && !error.response->body.isEmpty())
        line += QStringLiteral("\nbody: ") + describeAnswer(error.response->body, error.request.path);
    Log::shared().info(kHttpLoggerInterceptorTag, line);
    co_return error;
}
