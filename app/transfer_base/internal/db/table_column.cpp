#include "transfer_base/internal/db/table_column.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <utility>

#include <optional>

namespace {

constexpr qint64 kHourMs = 3600 * 1000;
// Half the span of wall-clock time one offset found serves.
constexpr qint64 kServedMs = 12 * kHourMs;
// More than two UTC offsets can differ by (-12:00 to +14:00): another moment showing the same
// wall-clock time lies within this of the first.
constexpr qint64 kReachMs = 27 * kHourMs;
// Zone transitions are months apart; none hides between two looks an hour apart.
constexpr qint64 kLookMs = kHourMs;
constexpr qint64 kUnixEpochJulianDay = 2440588;

// The offset found for one local time and the wall-clock span (local fields read as if UTC, in
// ms) it holds for: no transition lies within reach of the instants the span shows.
struct LocalOffset
{
    qint64 from = 1;  // empty: from > to
    qint64 to = 0;
    qint64 offsetMs = 0;
};

struct LocalZoneState
{
    int batches = 0;
    bool converted = false;  // a local time of this batch went the exact way already
    LocalOffset known;
};

thread_local LocalZoneState t_localZone;

qint64 wallClockMs(const QDateTime &time)
{
    return (time.date().toJulianDay() - kUnixEpochJulianDay) * 24 * kHourMs + time.time().msecsSinceStartOfDay();
}

// The C library's offset at an instant: the same rules mktime answers from (it has just loaded
// them afresh when the exact conversion ran).
std::optional<qint64> libraryOffsetMs(qint64 epochMs)
{
    const time_t seconds = time_t(epochMs >= 0 ? epochMs / 1000 : -((999 - epochMs) / 1000));
    tm parts{};
    if (!localtime_r(&seconds, &parts))
        return std::nullopt;
    return qint64(parts.tm_gmtoff) * 1000;
}

// Keeps the offset `epochMs` shows for `wallMs` when the same offset holds from a reach before to
// a reach after the span it would serve: then every wall-clock time of the span is shown by
// exactly one instant, the one the offset gives, whatever its daylight flag says.
void learnOffset(qint64 wallMs, qint64 epochMs)
{
    const qint64 offset = wallMs - epochMs;
    t_localZone.known = {};
    for (qint64 at = epochMs - kServedMs - kReachMs; at <= epochMs + kServedMs + kReachMs; at += kLookMs)
        if (libraryOffsetMs(at) != offset)
            return;
    t_localZone.known = {wallMs - kServedMs, wallMs + kServedMs, offset};
}

qint64 epochMsOf(const QDateTime &time)
{
    if (t_localZone.batches == 0 || time.timeSpec() != Qt::LocalTime || !time.isValid())
        return time.toMSecsSinceEpoch();
    const qint64 wall = wallClockMs(time);
    const LocalOffset &known = t_localZone.known;
    if (wall >= known.from && wall <= known.to)
        return wall - known.offsetMs;
    const qint64 epoch = time.toMSecsSinceEpoch();
    // A batch of one row gains nothing from learning the offset.
    if (std::exchange(t_localZone.converted, true))
        learnOffset(wall, epoch);
    return epoch;
}

QMetaType metaOf(TableColumn::Type type)
{
    switch (type) {
        case TableColumn::Type::Integer:
            return QMetaType::fromType<qint64>();
        case TableColumn::Type::Text:
            return QMetaType::fromType<QString>();
        case TableColumn::Type::Boolean:
            return QMetaType::fromType<bool>();
        case TableColumn::Type::DateTime:
            return QMetaType::fromType<QDateTime>();
        case TableColumn::Type::Real:
            return QMetaType::fromType<double>();
    }
    return {};
}

}  // namespace

QVariant TableColumn::nullOf(Type type)
{
    return QVariant(metaOf(type));
}

qint64 TableColumn::secondsOf(const QDateTime &time)
{
    return epochMsOf(time) / 1000;  // C++ division truncates toward zero
}

QDateTime TableColumn::localTimeOf(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

TableColumn::LocalZoneBatch::LocalZoneBatch()
{
    ++t_localZone.batches;
}

TableColumn::LocalZoneBatch::~LocalZoneBatch()
{
    if (--t_localZone.batches == 0)
        t_localZone = {};
}

QString TableColumn::judge(const QVariant &value) const
{
    if (value.metaType() != metaOf(type))
        return QStringLiteral("wrong type %1").arg(QString::fromLatin1(value.metaType().name()));
    const bool isNull = value.isNull() || (type == Type::DateTime && !value.toDateTime().isValid());
    if (isNull && !nullable)
        return QStringLiteral("null in a NOT NULL column");
    return {};
}

QVariant TableColumn::toSql(const QVariant &value) const
{
    if (value.isNull())
        return {};
    switch (type) {
        case Type::Boolean:
            return qint64(value.toBool() ? 1 : 0);
        case Type::DateTime: {
            const QDateTime time = value.toDateTime();
            return time.isValid() ? QVariant(secondsOf(time)) : QVariant();
        }
        default:
            return value;
    }
}

std::optional<QVariant> TableColumn::fromSql(const QVariant &stored) const
{
    if (!stored.isValid() || stored.isNull())
        return std::nullopt;
    switch (type) {
        case Type::Integer:
            return QVariant(stored.toLongLong());
        case Type::Text:
            return QVariant(stored.toString());
        case Type::Boolean:
            return QVariant(stored.toLongLong() != 0);
        case Type::DateTime:
            return QVariant(localTimeOf(stored.toLongLong()));
        case Type::Real:
            return QVariant(stored.toDouble());
    }
    return std::nullopt;
}

bool VerificationContext::isValid() const
{
    for (const Entry &e : m_entries)
        if (!e.problem.isEmpty())
            return false;
    return true;
}

QString VerificationContext::errorText() const
{
    QStringList problems;
    for (const Entry &e : m_entries)
        if (!e.problem.isEmpty())
            problems << e.field + QStringLiteral(": ") + e.problem;
    return QStringLiteral("invalid data: ") + problems.join(QStringLiteral("; "));
}

VerificationContext validateColumns(const QList<TableColumn> &columns, const ColumnMap &values, bool isInserting)
{
    VerificationContext context;
    for (const TableColumn &column : columns) {
        const auto it =
            std::find_if(values.begin(), values.end(), [&](const ColumnEntry &e) { return e.name == column.name; });
        if (it != values.end()) {
            const QString problem = column.judge(it->value);
            if (problem.isEmpty())
                context.accept(column.field);
            else
                context.refuse(column.field, problem);
        } else if (isInserting && column.name != QLatin1String("id") && !column.nullable) {
            context.missing(column.field);
        }
    }
    return context;
}

QList<std::optional<QVariant>> readColumns(const QList<TableColumn> &columns, const QHash<QString, QVariant> &row,
                                           const QString &prefix, QString *error)
{
    QList<std::optional<QVariant>> out;
    out.reserve(columns.size());
    for (const TableColumn &column : columns) {
        const QString key = prefix.isEmpty() ? column.name : prefix + QLatin1Char('.') + column.name;
        std::optional<QVariant> value = column.fromSql(row.value(key));
        if (!value && !column.nullable) {
            *error = QStringLiteral("NULL or missing value in column ") + key;
            return {};
        }
        out.append(std::move(value));
    }
    return out;
}
