/*
 * Turns loosely typed service values into optionals, so a caller can tell an absent or malformed
 * value from an empty one.
 */
#include "halvo_data/internal/entity/halvo_util.h"

#include <core/json/safety_json.h>
#include <core/logger/log.h>

#include <QDateTime>

namespace HalvoUtil {

std::optional<QString> textMember(const QVariantMap &json, const char *key)
{
    const auto it = json.constFind(QString::fromLatin1(key));
    // Nothing is converted: a number 12 under the key gives none, not "12".
    if (it == json.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

void hvPrint(const QString &message, const QString &error, const QString &stackTrace)
{
    Log::shared().info(QStringLiteral("creview"), message, error, stackTrace);
}

std::optional<QString> toFormatDate(const QString &packageName)
{
    if (packageName.size() != 8)
        return std::nullopt;
    // Drops a single leading zero: "01" becomes "1", while "10" stays as it is.
    const auto dropZero = [](QString part) { return part.startsWith(QLatin1Char('0')) ? part.mid(1) : part; };
    return packageName.left(4) + QStringLiteral("年") + dropZero(packageName.mid(4, 2)) + QStringLiteral("月") +
           dropZero(packageName.mid(6, 2)) + QStringLiteral("日");
}

std::optional<QString> toSimple(const QString &dateTime)
{
    // The whole text has to fit the pattern, so a time without seconds is invalid and gives none.
    const QDateTime parsed = QDateTime::fromString(dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<QString> toSimple(qint64 msSinceEpoch)
{
    // The result is in local time: 0 reads "1970-01-01 08:00" at UTC+8.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    if (!time.isValid())
        return std::nullopt;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<QVariantList> rawList(const QVariant &raw)
{
    return safetyParseList(raw);
}

}  // namespace HalvoUtil
