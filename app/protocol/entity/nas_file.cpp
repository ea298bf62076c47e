/*
 * Turns raw NAS listing rows into file entries and answers what is asked of an entry: its type,
 * place, display text and order. Rows are decoded into RawDir and reach a NasFile through
 * takeRow(), either singly by fromRaw() or page by page by NasListingPage::add(), which also keeps
 * the paging figures. The media checks go through fileType(). Name comparison uses a key cached
 * inside each entry, so const calls such as compareByName() may write to the entry.
 */
#include "protocol/entity/nas_file.h"

#include "protocol/ext/total_order.h"
#include "protocol/file_list_const/file_list_const.h"
#include "protocol/internal/ext/json_reader.h"

#include <core/config/config.h>
#include <core/utils/sort_util.h>
#include <http/file/file_property.h>

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>

namespace {
// Writing "null" keeps an absent value apart from 0 in the text that toUniqueKey() hashes.
QString decimalOrNull(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

QString formatTimeOf(const std::optional<qint64> &time)
{
    return time ? FileProperty::getFormatTime(*time) : FileProperty::getFormatTime(std::monostate());
}

// Shared by both RawDir::fromJson() overloads, which differ only in the input their reader is
// built from. On success *error is left untouched, so a caller must judge by the result and not by
// the string.
std::optional<RawDir> rawDirFrom(JsonReader &r, QString *error)
{
    RawDir raw;
    raw.path = r.text(QLatin1String("path"));
    raw.filename = r.text(QLatin1String("filename"));
    raw.type = r.text(QLatin1String("type"));
    raw.size = r.integer(QLatin1String("size"));
    raw.offset = r.integer(QLatin1String("offset"));
    raw.atime = r.integer(QLatin1String("atime"));
    raw.mtime = r.integer(QLatin1String("mtime"));
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return std::nullopt;
    }
    return raw;
}
}  // namespace

std::optional<RawDir> RawDir::fromJson(const QVariantMap &json, QString *error)
{
    JsonReader r(json);
    return rawDirFrom(r, error);
}

std::optional<RawDir> RawDir::fromJson(const QJsonObject &json, QString *error)
{
    JsonReader r(json);
    return rawDirFrom(r, error);
}

namespace {
// Moves the name and folder out of the row. Any type other than "REG", an absent one included,
// sets isFile to false, so an entry made from a row always has isFile set.
void takeRow(NasFile &f, RawDir &&raw)
{
    f.name = std::move(raw.filename);
    f.path = std::move(raw.path);
    f.isFile = raw.type == QStringLiteral("REG");
    f.size = raw.size;
    f.offset = raw.offset;
    f.atime = raw.atime;
    f.mtime = raw.mtime;
}
}  // namespace

NasFile NasFile::fromRaw(RawDir raw)
{
    NasFile f;
    takeRow(f, std::move(raw));
    return f;
}

void NasListingPage::add(RawDir &&row)
{
    ++rows;
    // Comes before the checks that skip rows, since paging must also advance past those. The first
    // row seeds the maximum with its own offset: offsets 5, none, 9 give 5, 5, 9.
    highestOffset = std::max(highestOffset.value_or(row.offset.value_or(0)), row.offset.value_or(0));
    if (row.filename == QStringLiteral(".") || row.filename == QStringLiteral(".."))
        return;
    // An unfinished upload is never listed; a folder of such a name is.
    if (row.type == QStringLiteral("REG") && row.filename && row.filename->endsWith(QStringLiteral(".crash")))
        return;
    // Must stay last: the row's strings are moved out here, and the checks above read them.
    takeRow(entries.emplace_back(), std::move(row));
}

JsonMembers NasFile::toJson() const
{
    return {{QStringLiteral("name"), jsonOrNull(name)},          {QStringLiteral("isFile"), jsonOrNull(isFile)},
            {QStringLiteral("atime"), jsonOrNull(atime)},        {QStringLiteral("mtime"), jsonOrNull(mtime)},
            {QStringLiteral("size"), jsonOrNull(size)},          {QStringLiteral("path"), jsonOrNull(path)},
            {QStringLiteral("offset"), jsonOrNull(offset)},      {QStringLiteral("assetPath"), jsonOrNull(assetPath)},
            {QStringLiteral("localPath"), jsonOrNull(localPath)}};
}

std::optional<QString> NasFile::intactPath() const
{
    return getFileRemotePath(path, name);
}

std::optional<QString> NasFile::suffix() const
{
    return FileProperty::getSuffix(name.value_or(QString()));
}

std::optional<FileType> NasFile::fileType() const
{
    // Only an explicit false means folder, whatever the name: a folder called "a.mp4" is no video.
    // With isFile unset, the name decides.
    if (isFile == false)
        return FileTypes::folder();
    if (!name || name->isEmpty())
        return std::nullopt;
    return FileTypes::getFileType(suffix());
}

bool NasFile::isVideoType() const
{
    const auto t = fileType();
    return t && t->type == MediaType::video;
}

bool NasFile::isAudioType() const
{
    const auto t = fileType();
    return t && t->type == MediaType::audio;
}

bool NasFile::isDocType() const
{
    const auto t = fileType();
    return t && (t->type == MediaType::doc || t->type == MediaType::txt || t->type == MediaType::pdf);
}

bool NasFile::isGif() const
{
    const auto t = fileType();
    // The ending is tested in lower case, so "A.GIF" passes, and without its dot, so the image
    // type has to hold as well.
    return t && t->type == MediaType::image && name && name->toLower().endsWith(QStringLiteral("gif"));
}

bool NasFile::isLocal() const
{
    return localPath && !localPath->isEmpty();
}

bool NasFile::isUnderRoot() const
{
    return path == kRootDir;
}

bool NasFile::isSmartAlbumRootDIR() const
{
    // The flag first: it is read from the entry, the path and name from elsewhere on the heap.
    return isFile == false && isUnderRoot() && name == QStringLiteral("智能相册");
}

bool NasFile::isPublicSpaceRootDIR() const
{
    return path == kRootDir && name == QStringLiteral("homeshare") && isFile == false;
}

std::optional<QString> NasFile::parentDirName() const
{
    if (!path)
        return std::nullopt;
    // The root and the shared space are tested before the split because they show a display name
    // instead of a path segment.
    if (*path == kRootDir)
        return Config::productName();
    if (*path == kHomeShareDir)
        return QStringLiteral("公共空间");
    // Empty parts are dropped, so "/a/b/" and "/a//b" both give "b".
    const QStringList parts = path->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A path without any named segment stands for the root.
    return parts.isEmpty() ? Config::productName() : parts.last();
}

QString NasFile::formatTime() const
{
    return formatTimeOf(mtime);
}

std::optional<QString> NasFile::formatSize() const
{
    // Tests whether a size is present, not its value, so a file of 0 bytes still gets a text. An
    // entry with isFile unset gets none, like a folder.
    if (!size || isFile != true)
        return std::nullopt;
    return getFormatFileSize(size);
}

QString NasFile::toUniqueKey() const
{
    // The labels, order and "null" marks are part of the hashed text, so altering any of them
    // changes the keys of existing entries. A new size or time gives the same path a new key.
    const QString text = QStringLiteral("nasFile(path:") + intactPath().value_or(QStringLiteral("null")) +
                         QStringLiteral(", size:") + decimalOrNull(size) + QStringLiteral(", atime:") +
                         decimalOrNull(atime) + QStringLiteral(", mtime:") + decimalOrNull(mtime) + QLatin1Char(')');
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString NasFile::toString() const
{
    const JsonMembers m{{QStringLiteral("name"), jsonOrNull(name)},
                        {QStringLiteral("path"), jsonOrNull(path)},
                        {QStringLiteral("atime"), formatTimeOf(atime)},
                        {QStringLiteral("mtime"), formatTimeOf(mtime)},
                        {QStringLiteral("index"), jsonOrNull(index)}};
    return QString::fromUtf8(writeJsonObject(m));
}

int NasFile::compareTo(const NasFile &other) const
{
    using namespace total_order;
    // Newer first, then by listing index. Entries lacking a value sort after those having it, and
    // remaining ties fall to the name and the folder, so any two entries have one fixed order.
    if (int c = compareOptional(mtime, other.mtime, descending))
        return c;
    if (int c = compareOptional(index, other.index, ascending))
        return c;
    if (int c = text(name, other.name))
        return c;
    return text(path, other.path);
}

int NasFile::compareByName(const NasFile &other) const
{
    // By reference: a copy of each name would write to its shared count, at every comparison.
    static const QString none;
    // An unnamed entry passes an empty key together with an empty name, so key and name agree on
    // both sides.
    return SortUtil::compareNameKeys(nameKey(), name ? *name : none, other.nameKey(), other.name ? *other.name : none);
}

void NasFile::prefetchNameKey() const
{
    // nameKey() runs in full here and may build the key; only the load of the key's bytes is left
    // to the processor as a hint.
    __builtin_prefetch(nameKey().constData());
}

// The reference points into the entry itself, so it must not be kept past the entry's life or a
// change of name.
const QByteArray &NasFile::nameKey() const
{
    static const QByteArray empty;
    if (!name || name->isEmpty())
        return empty;
    const QString &current = *name;
    // Compares no characters, which keeps repeated comparisons cheap. Start and length are checked
    // too, because strings can share one buffer yet cover different parts of it.
    const bool same = m_keyedName.isSharedWith(current) && m_keyedName.constData() == current.constData() &&
                      m_keyedName.size() == current.size();
    if (!same) {
        // A name built apart from the one keyed (a literal, a copy made anew) may still be equal.
        if (m_nameKey.isNull() || m_keyedName != current)
            m_nameKey = SortUtil::nameKey(current);
        // Renewed even when the key is kept, so that the next call passes the quick test instead
        // of comparing the characters again.
        m_keyedName = current;
    }
    return m_nameKey;
}

bool NasFile::operator==(const NasFile &other) const
{
    // Two phone items that differ only in localPath count as equal.
    return name == other.name && path == other.path && isFile == other.isFile && atime == other.atime &&
           mtime == other.mtime && size == other.size && offset == other.offset;
}

NamedNasFile NamedNasFile::copy(const NasFile &file, std::optional<QString> displayName)
{
    // Filled field by field from a new object, so the copy gets its own address cache, whereas a
    // plain copy of an entry shares it.
    NamedNasFile n;
    n.name = file.name;
    n.isFile = file.isFile;
    n.atime = file.atime;
    n.mtime = file.mtime;
    n.size = file.size;
    n.path = file.path;
    n.offset = file.offset;
    n.displayName = std::move(displayName);
    return n;
}

bool NasFileItem::isEmpty() const
{
    // A phone item counts as filled even without an address.
    if (file.isLocal())
        return false;
    return !url || url->isEmpty();
}

QString NasFileItem::toString() const
{
    return QStringLiteral("file: ") + file.intactPath().value_or(QStringLiteral("null")) + QStringLiteral(", url: ") +
           url.value_or(QStringLiteral("null"));
}
