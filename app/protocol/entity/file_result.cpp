#include "protocol/entity/file_result.h"
#include "protocol/entity/file_result_time.h"

#include "protocol/ext/total_order.h"
#include "protocol/file_list_const/file_list_const.h"
#include "protocol/internal/ext/json_reader.h"

#include <QDateTime>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace {
std::optional<QString> textOf(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The whole part of the text (up to its last '.') as QString::toLongLong reads it, without copying
// the text; false when there is none. Handed back through `out`, not an optional: an optional
// returned from a call is stored in parts and read back whole, which stalls the processor.
bool readWholeValue(const std::optional<QString> &text, qint64 &out)
{
    if (!text)
        return false;
    // Plain digits up to a fraction or the end, in one pass; anything else goes to the general reader.
    const QStringView view(*text);
    const char16_t *digits = view.utf16();
    // At most 18 digits, which cannot overflow; longer text goes the general way.
    const qsizetype limit = std::min<qsizetype>(view.size(), 18);
    qsizetype end = 0;
    qint64 n = 0;
    // Four digits a step: the chain of multiplies, not the reads, sets the pace of a digit at a time.
    for (; end + 4 <= limit; end += 4) {
        const unsigned a = digits[end] - u'0', b = digits[end + 1] - u'0', c = digits[end + 2] - u'0',
                       d = digits[end + 3] - u'0';
        if (a > 9 || b > 9 || c > 9 || d > 9)
            break;
        n = n * 10000 + (a * 1000 + b * 100 + c * 10 + d);
    }
    for (; end < limit; ++end) {
        const unsigned u = digits[end] - u'0';
        if (u > 9)
            break;
        n = n * 10 + u;
    }
    if (end > 0 && (end == view.size() || (view[end] == u'.' && view.lastIndexOf(u'.') == end))) {
        out = n;
        return true;
    }
    const qsizetype dot = view.lastIndexOf(u'.');
    const std::optional<qint64> value = integerOfText(view.left(dot < 0 ? view.size() : dot));
    if (!value)
        return false;
    out = *value;
    return true;
}

std::optional<qint64> wholeValue(const std::optional<QString> &text)
{
    qint64 n = 0;
    return readWholeValue(text, n) ? std::optional<qint64>(n) : std::nullopt;
}

// Values written with fewer than 13 characters (the sign counts) are seconds.
qint64 toMillis(qint64 value)
{
    const bool seconds = value >= 0 ? value < 1000000000000LL : value > -100000000000LL;
    return seconds ? value * 1000 : value;
}
}  // namespace

std::optional<QString> toSimplePath(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    if (*path == QStringLiteral("/"))
        return path;
    return path->endsWith(QLatin1Char('/')) ? path->left(path->size() - 1) : *path;
}

FileResult FileResult::fromJson(const QVariant &json)
{
    FileResult r;
    if (json.typeId() != QMetaType::QVariantMap)
        return r;
    const QVariantMap map = json.toMap();
    r.filepath = textOf(map, QStringLiteral("filepath"));
    r.filename = textOf(map, QStringLiteral("filename"));
    r.filesize = textOf(map, QStringLiteral("filesize"));
    r.filetime = textOf(map, QStringLiteral("filetime"));
    r.timeaxis = textOf(map, QStringLiteral("timeaxis"));
    return r;
}

FileResult FileResult::fromJson(const QJsonObject &json)
{
    FileResult r;
    // One pass over the members: four keys share "file", which makes a lookup per field dearer.
    for (auto it = json.constBegin(), end = json.constEnd(); it != end; ++it) {
        const QJsonValueConstRef value = it.value();
        if (!value.isString())
            continue;
        const QString key = it.key();
        std::optional<QString> *field = nullptr;
        if (key == QLatin1String("filepath"))
            field = &r.filepath;
        else if (key == QLatin1String("filename"))
            field = &r.filename;
        else if (key == QLatin1String("filesize"))
            field = &r.filesize;
        else if (key == QLatin1String("filetime"))
            field = &r.filetime;
        else if (key == QLatin1String("timeaxis"))
            field = &r.timeaxis;
        if (field)
            *field = value.toString();
    }
    return r;
}

std::optional<QString> FileResult::captureTimeValueMaybe(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const qsizetype dot = text->lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? *text : text->left(dot);
}

std::optional<qint64> FileResult::beginOfDay() const
{
    const std::optional<qint64> value = wholeValue(timeaxis);
    if (!value)
        return std::nullopt;
    if (!m_beginOfDay) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(toMillis(*value));
        m_beginOfDay = local.date().startOfDay().toMSecsSinceEpoch();
    }
    return m_beginOfDay;
}

std::optional<qint64> FileResult::timeaxisMillis() const
{
    qint64 ms = 0;
    return readTimeaxisMillis(*this, ms) ? std::optional<qint64>(ms) : std::nullopt;
}

bool readTimeaxisMillis(const FileResult &file, qint64 &ms)
{
    if (!readWholeValue(file.timeaxis, ms))
        return false;
    ms = toMillis(ms);
    return true;
}

bool FileResult::isEquals(const NasFile &file) const
{
    return toSimplePath(filepath) == file.path && filename == file.name;
}

NasFile FileResult::toNasFile() const
{
    NasFile f;
    f.name = filename;
    f.isFile = !isFolder;
    f.mtime = wholeValue(filetime);
    f.size = filesize ? safetyParseInt(*filesize) : std::nullopt;
    f.path = toSimplePath(filepath);
    return f;
}

std::optional<QString> FileResult::intactFilePath() const
{
    return getFileRemotePath(filepath, filename);
}

std::optional<qint64> FileResult::orderTime() const
{
    if (const auto t = wholeValue(timeaxis))
        return toMillis(*t);
    if (const auto t = wholeValue(filetime))
        return toMillis(*t);
    return std::nullopt;
}

int FileResult::compareTo(const FileResult &other) const
{
    return compareTo(other, orderTime(), other.orderTime());
}

int FileResult::compareTo(const FileResult &other, std::optional<qint64> time, std::optional<qint64> otherTime) const
{
    using namespace total_order;
    // Newest first by the photo time when the hit has one, else by the file time, both in ms.
    // Hits without either sort last and ties fall to the names, so the order is total.
    if (int c = compareOptional(time, otherTime, descending))
        return c;
    if (int c = text(filename, other.filename))
        return c;
    return text(filepath, other.filepath);
}

void FileResult::sortNewestFirst(QList<FileResult> &hits)
{
    using namespace total_order;
    struct Keyed
    {
        FileResult *hit;
        std::optional<qint64> capture;  // ms
        std::optional<qint64> file;     // ms
    };
    // One array of keys in three runs (with a capture time, with a file time only, with neither):
    // answers of thousands of hits are sorted without a list grown per run.
    std::vector<Keyed> keys;
    keys.reserve(size_t(hits.size()));
    for (FileResult &hit : hits) {
        const std::optional<qint64> capture = wholeValue(hit.timeaxis);
        const std::optional<qint64> file = wholeValue(hit.filetime);
        keys.push_back({&hit, capture ? std::optional<qint64>(toMillis(*capture)) : std::nullopt,
                        file ? std::optional<qint64>(toMillis(*file)) : std::nullopt});
    }
    const auto filedFrom = std::partition(keys.begin(), keys.end(), [](const Keyed &k) { return bool(k.capture); });
    const auto timelessFrom = std::partition(filedFrom, keys.end(), [](const Keyed &k) { return bool(k.file); });
    const auto names = [](const Keyed &a, const Keyed &b) {
        if (int c = text(a.hit->filename, b.hit->filename))
            return c;
        return text(a.hit->filepath, b.hit->filepath);
    };
    std::sort(keys.begin(), filedFrom, [&](const Keyed &a, const Keyed &b) {
        if (int c = descending(*a.capture, *b.capture))
            return c < 0;
        if (int c = compareOptional(a.file, b.file, descending))
            return c < 0;
        return names(a, b) < 0;
    });
    std::sort(filedFrom, timelessFrom, [&](const Keyed &a, const Keyed &b) {
        if (int c = descending(*a.file, *b.file))
            return c < 0;
        return names(a, b) < 0;
    });
    std::sort(timelessFrom, keys.end(), [&](const Keyed &a, const Keyed &b) { return names(a, b) < 0; });
    // The order as positions in `hits`, then applied in place, cycle by cycle: no second list of
    // thousands of hits is made and freed.
    FileResult *const base = hits.data();
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    auto i = keys.begin();
    auto j = filedFrom;
    while (i != filedFrom || j != timelessFrom) {
        bool takeCaptured = j == timelessFrom;
        if (i != filedFrom && j != timelessFrom) {
            // A hit without a readable file time meets the other kind by its capture time.
            const qint64 left = i->file.value_or(*i->capture);
            takeCaptured = left >= *j->file;
        }
        order.push_back((takeCaptured ? i++ : j++)->hit - base);
    }
    for (auto k = timelessFrom; k != keys.end(); ++k) order.push_back(k->hit - base);
    for (qsizetype start = 0; start < qsizetype(order.size()); ++start) {
        if (order[start] == start)
            continue;
        // Each place takes its hit from where the order says, the place left empty next.
        FileResult held = std::move(base[start]);
        qsizetype to = start;
        while (order[to] != start) {
            const qsizetype from = order[to];
            base[to] = std::move(base[from]);
            order[to] = to;
            to = from;
        }
        base[to] = std::move(held);
        order[to] = to;
    }
}

bool FileResult::operator==(const FileResult &other) const
{
    return filepath == other.filepath && filename == other.filename && filesize == other.filesize &&
           filetime == other.filetime && timeaxis == other.timeaxis;
}

QString FileResult::toString() const
{
    return QStringLiteral("FileResult(%1)").arg(intactFilePath().value_or(QStringLiteral("null")));
}

std::optional<FileAuth> FileAuth::fromJson(const QVariantMap &json, QString *error)
{
    JsonReader r(json);
    FileAuth auth;
    auth.accountId = r.text(QStringLiteral("accountId"));
    auth.userName = r.text(QStringLiteral("userName"));
    auth.author = r.text(QStringLiteral("author"));
    QString fault = r.error();
    const QVariant list = json.value(QStringLiteral("list"));
    if (fault.isEmpty() && list.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : list.toList()) {
            if (item.typeId() != QMetaType::QVariantMap) {
                fault = QStringLiteral("type error: a rights entry is not a map");
                break;
            }
            JsonReader e(item.toMap());
            FileAuthInfo info{e.text(QStringLiteral("userName")), e.text(QStringLiteral("mask"))};
            if (!e.ok()) {
                fault = e.error();
                break;
            }
            auth.list << info;
        }
    }
    if (!fault.isEmpty()) {
        if (error)
            *error = fault;
        return std::nullopt;
    }
    return auth;
}

QString FileAuth::toString() const
{
    return QStringLiteral("FileAuth(%1, %2 entries)").arg(accountId.value_or(QStringLiteral("null"))).arg(list.size());
}

std::optional<FileSizeMD5Data> FileSizeMD5Data::fromJson(const QVariantMap &json, QString *error)
{
    JsonReader r(json);
    FileSizeMD5Data d{r.integer(QStringLiteral("size")), r.text(QStringLiteral("md5"))};
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return d;
}

bool FileSizeMD5Data::isSameFile(qint64 localSize, const QString &localMd5) const
{
    // Some NAS answers leave the size out or give it as no integer (size is none then): the digest
    // alone decides for them.
    if (size && (localSize < 0 || *size != localSize))
        return false;
    return md5 && !md5->isEmpty() && !localMd5.isEmpty() && md5->compare(localMd5, Qt::CaseInsensitive) == 0;
}

QString FileSizeMD5Data::toString() const
{
    return QStringLiteral("{size: %1, md5: %2}")
        .arg(size ? QString::number(*size) : QStringLiteral("null"), md5.value_or(QStringLiteral("null")));
}
