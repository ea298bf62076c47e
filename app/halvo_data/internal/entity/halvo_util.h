#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

/**
 * The recordings module's small helpers: its log line, the date texts of its entries and the
 * decoding of the service's lists.
 */
namespace HalvoUtil {

// A member that is text; absent or of another type gives none.
std::optional<QString> textMember(const QVariantMap &json, const char *key);

// One INFO line under the tag "creview".
void hvPrint(const QString &message, const QString &error = {}, const QString &stackTrace = {});

// "20230105" -> "2023年1月5日"; none unless the text has exactly 8 characters.
std::optional<QString> toFormatDate(const QString &packageName);
// "yyyy-MM-dd HH:mm:ss" -> "yyyy-MM-dd HH:mm"; none for any other form.
std::optional<QString> toSimple(const QString &dateTime);
// Milliseconds since the epoch -> local "yyyy-MM-dd HH:mm".
std::optional<QString> toSimple(qint64 msSinceEpoch);

// The elements the factory makes of a list (or the JSON text of one); none when there is no list
// or it is empty. Elements the factory refuses are skipped.
template <class T>
std::optional<QList<T>> parseList(const std::function<std::optional<T>(const QVariant &)> &factory,
                                  const QVariant &raw);

// Internal: the raw list behind parseList.
std::optional<QVariantList> rawList(const QVariant &raw);

template <class T>
std::optional<QList<T>> parseList(const std::function<std::optional<T>(const QVariant &)> &factory, const QVariant &raw)
{
    const std::optional<QVariantList> list = rawList(raw);
    if (!list || list->isEmpty())
        return std::nullopt;
    QList<T> out;
    for (const QVariant &element : *list)
        if (std::optional<T> item = factory(element))
            out.append(std::move(*item));
    return out;
}

}  // namespace HalvoUtil
