/*
 * Turns the answer map of an SMB plug-in call into a NasSmbResponse and renders responses and
 * error kinds as text. fromAnswer checks "result" and "error_code" by their stored type before it
 * converts them, sends the code through errorForCode, and keeps the map as data when the result is
 * true. The member toString takes the error's name from the free toString.
 */
#include "core/internal/smb/nas_smb_response.h"

#include <QJsonDocument>
#include <QJsonObject>

QString toString(SmbResponseError error)
{
    switch (error) {
        case SmbResponseError::cancelled:
            return QStringLiteral("SmbResponseError.cancelled");
        case SmbResponseError::noDiskSpace:
            return QStringLiteral("SmbResponseError.noDiskSpace");
        case SmbResponseError::remoteDirNotExist:
            return QStringLiteral("SmbResponseError.remoteDirNotExist");
        case SmbResponseError::other:
            return QStringLiteral("SmbResponseError.other");
    }
    // Reached for a value that matches no enumerator, for instance one made by a cast; the text is
    // then empty.
    return {};
}

SmbResponseError NasSmbResponse::errorForCode(qint64 code)
{
    switch (code) {
        case 4001:
            return SmbResponseError::cancelled;
        case 4002:
            return SmbResponseError::noDiskSpace;
        case 4003:
            return SmbResponseError::remoteDirNotExist;
        default:
            return SmbResponseError::other;
    }
}

namespace {

// Accepts QVariant's integer types and a double without a fraction: 4001.0 passes, while 4001.5 is
// cut to 4001 by the cast and no longer compares equal.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        case QMetaType::Double: {
            // JSON text gives every number as a double.
            const double d = v.toDouble();
            return d == double(qint64(d));
        }
        default:
            return false;
    }
}

}  // namespace

std::optional<NasSmbResponse> NasSmbResponse::fromAnswer(const std::optional<QVariantMap> &answer, QString *problem)
{
    NasSmbResponse response;
    if (!answer)
        return response;
    const QVariant result = answer->value(QStringLiteral("result"));
    if (result.typeId() != QMetaType::Bool) {
        *problem = QStringLiteral("\"result\" is not a boolean");
        return std::nullopt;
    }
    const QVariant code = answer->value(QStringLiteral("error_code"));
    // A missing key gives an invalid QVariant and a JSON null a null one; both leave error unset.
    if (code.isValid() && !code.isNull()) {
        if (!isInteger(code)) {
            *problem = QStringLiteral("\"error_code\" is not an integer");
            return std::nullopt;
        }
        response.error = errorForCode(code.toLongLong());
    }
    // success follows "result" alone, so a true result can stand next to an error.
    response.success = result.toBool();
    if (response.success)
        response.data = *answer;
    return response;
}

QString NasSmbResponse::toString() const
{
    const QString dataText =
        data ? QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*data)).toJson(QJsonDocument::Compact))
             : QStringLiteral("null");
    return QStringLiteral("NasSmbResponse(success: ") + (success ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", error: ") + (error ? ::toString(*error) : QStringLiteral("null")) +
           QStringLiteral(", data: ") + dataText + QLatin1Char(')');
}
