/*
 * Reads one window of an ordered list by comparing keys instead of counting off rows with OFFSET.
 * readEach() first walks over the rows to skip, fetching only their keys, then runs the query's
 * own SELECT from the last key it reached. Both runs take their text from ListQuery::text() and
 * their values from bound(), so the placeholders written by statement() and the values must keep
 * the same order.
 */
#include "transfer_base/internal/db/keyed_window.h"

#include "transfer_base/internal/db/sqlite_connection.h"

#include <algorithm>

namespace keyedwindow {

namespace {

// Rows passed over per statement while a jump walks to its window.
constexpr qint64 kSkipStep = 4096;

// Values go in the order of the question marks: the filter's, then one per key column, then the
// limit.
QVariantList bound(const QVariantList &filterValues, const std::optional<QList<qint64>> &from, qint64 limit)
{
    QVariantList values = filterValues;
    if (from)
        for (qint64 part : *from) values.append(part);
    values.append(limit);
    return values;
}

}  // namespace

// The filter must open a WHERE clause and end in a space, since the pieces are joined as they
// stand. With keys a, b toward the end from a key, this adds AND (a, b) < (?, ?) ORDER BY a DESC,
// b DESC LIMIT ?; the strict comparison leaves out the row the key came from.
QString statement(const ListQuery &query, HistorySeek::Toward toward, bool keyed, bool keysOnly)
{
    const bool towardEnd = toward == HistorySeek::Toward::End;
    QString sql = keysOnly ? QStringLiteral("SELECT ") + query.keys.join(QStringLiteral(", ")) +
                                 QStringLiteral(" FROM ") + query.table + QLatin1Char(' ')
                           : query.select;
    sql += query.filter;
    if (keyed) {
        QStringList marks;
        for (qsizetype i = 0; i < query.keys.size(); ++i) marks << QStringLiteral("?");
        sql += QStringLiteral("AND (") + query.keys.join(QStringLiteral(", ")) +
               (towardEnd ? QStringLiteral(") < (") : QStringLiteral(") > (")) + marks.join(QStringLiteral(", ")) +
               QStringLiteral(") ");
    }
    QStringList order;
    for (const QString &column : query.keys)
        order << column + (towardEnd ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    sql += QStringLiteral("ORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ?");
    return sql;
}

const QString &ListQuery::text(HistorySeek::Toward toward, bool keyed, bool keysOnly) const
{
    // Slot 6 = 4 + 2 is toward the start, from a key, full rows. The first call fixes the texts,
    // so the query's fields must not change after it.
    std::call_once(m_made, [this] {
        for (int i = 0; i < int(m_texts.size()); ++i)
            m_texts[i] = statement(*this, i & 4 ? HistorySeek::Toward::Start : HistorySeek::Toward::End, i & 2, i & 1);
    });
    return m_texts[(toward == HistorySeek::Toward::Start ? 4 : 0) + (keyed ? 2 : 0) + (keysOnly ? 1 : 0)];
}

bool readEach(SqliteConnection &c, const ListQuery &query, const QVariantList &filterValues, const HistorySeek &seek,
              const std::function<bool(const RowCursor &)> &row, QString *error)
{
    std::optional<QList<qint64>> from = seek.from;
    // A skip of 10000 takes steps of 4096, 4096 and 1808; the window then starts just past the
    // 10000th row.
    for (qint64 left = seek.skip; left > 0;) {
        const qint64 step = std::min(left, kSkipStep);
        qint64 passed = 0;
        QList<qint64> last(query.keys.size());
        const bool walked = c.runEach(query.text(seek.toward, from.has_value(), true), bound(filterValues, from, step),
                                      [&](const RowCursor &cursor) {
                                          ++passed;
                                          for (int column = 0; column < last.size(); ++column)
                                              last[column] = cursor.integer(column);
                                          return true;
                                      });
        if (!walked) {
            *error = c.lastError();
            return false;
        }
        if (passed == 0)
            break;
        from = last;
        left -= passed;
        if (passed < step)
            break;
    }
    // When `row` itself stops the run, lastError() says nothing about it; read() then puts its
    // mapping error in place.
    if (!c.runEach(query.text(seek.toward, from.has_value(), false), bound(filterValues, from, seek.limit), row)) {
        *error = c.lastError();
        return false;
    }
    return true;
}

QList<QPair<QString, QString>> namedStatements(const ListQuery &query)
{
    QList<QPair<QString, QString>> named;
    for (const auto toward : {HistorySeek::Toward::End, HistorySeek::Toward::Start})
        for (const bool keyed : {false, true})
            for (const bool keysOnly : {false, true})
                named.append(
                    {QStringLiteral("window toward %1%2%3")
                         .arg(toward == HistorySeek::Toward::End ? QStringLiteral("end") : QStringLiteral("start"),
                              keyed ? QStringLiteral(" from a key") : QString(),
                              keysOnly ? QStringLiteral(", keys only") : QString()),
                     statement(query, toward, keyed, keysOnly)});
    return named;
}

}  // namespace keyedwindow
