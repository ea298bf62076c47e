/*
 * Decodes cloud-disk folder entries, keeps them in a dictionary by id and works out their full
 * paths. parse() and parseList() accept decoded values or JSON text and hand out shared entries,
 * which putItems() stores. path() then follows the parent ids through that dictionary and caches
 * the result in the entry, so ancestors should be stored before a path is first asked for.
 */
#include "clone_data/internal/entity/mv_disk_directory.h"

#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// A string member: absent or null is none; another type fails.
bool readText(const QVariantMap &json, const char *key, std::optional<QString> *out)
{
    const QVariant value = json.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() != QMetaType::QString)
        return false;
    *out = value.toString();
    return true;
}

// An integer member: whole JSON numbers only.
bool readInt(const QVariantMap &json, const char *key, std::optional<qint64> *out)
{
    const QVariant value = json.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            *out = value.toLongLong();
            return true;
        default:
            return false;
    }
}

// Lets callers pass JSON text or an already decoded value; anything but a text goes through
// unchanged. Text that does not parse gives an invalid value, which then fails the callers' type
// checks.
QVariant decodeText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return doc.toVariant();
}

}  // namespace

std::optional<MvDiskDirectory> MvDiskDirectory::fromJson(const QVariantMap &json)
{
    MvDiskDirectory d;
    // Absent members pass and stay none, so even an empty object is a valid entry. The first
    // member of a wrong type stops the chain and rejects the entry.
    const bool ok = readText(json, "id", &d.id) && readText(json, "parentId", &d.parentId) &&
                    readText(json, "name", &d.name) && readText(json, "createDate", &d.createDate) &&
                    readText(json, "lastOpTime", &d.lastOpTime) && readInt(json, "starLabel", &d.starLabel) &&
                    readInt(json, "rev", &d.rev) && readInt(json, "fileCata", &d.fileCata);
    if (!ok)
        return std::nullopt;
    return d;
}

MvDiskDirectory::Ptr MvDiskDirectory::parse(const QVariant &value)
{
    const QVariant decoded = decodeText(value);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return nullptr;
    std::optional<MvDiskDirectory> entry = fromJson(decoded.toMap());
    return entry ? std::make_shared<MvDiskDirectory>(std::move(*entry)) : nullptr;
}

std::optional<MvDiskDirectory::List> MvDiskDirectory::parseList(const QVariant &value)
{
    const QVariant decoded = decodeText(value);
    if (decoded.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    List out;
    // Elements go through parse(), so each may itself be JSON text. One bad element discards the
    // whole list, while an empty list is a valid result and differs from none.
    for (const QVariant &element : decoded.toList()) {
        Ptr entry = parse(element);
        if (!entry)
            return std::nullopt;
        out.append(std::move(entry));
    }
    return out;
}

MvDiskDirectory::Ptr MvDiskDirectoryDict::getElement(const std::optional<QString> &id) const
{
    if (!id)
        return nullptr;
    // An unknown id gives null, the default value of the pointer type.
    return m_entries.value(*id);
}

MvDiskDirectory::Ptr MvDiskDirectoryDict::put2Dict(const QString &key, MvDiskDirectory::Ptr entry)
{
    // An entry already stored under this key is replaced, and the path cached in the old object
    // does not carry over to the new one.
    m_entries.insert(key, entry);
    return entry;
}

void MvDiskDirectoryDict::putItems(const std::optional<MvDiskDirectory::List> &items)
{
    if (!items)
        return;
    for (const MvDiskDirectory::Ptr &entry : *items)
        if (entry)
            put2Dict(entry->id.value_or(QString()), entry);
}

void MvDiskDirectoryDict::clearItems(const MvDiskDirectory::List &items)
{
    // Removal goes by id, so it also drops a newer object that has since been stored under the
    // same id.
    for (const MvDiskDirectory::Ptr &entry : items)
        if (entry)
            m_entries.remove(entry->id.value_or(QString()));
}

QString MvDiskDirectory::path(const MvDiskDirectoryDict &dict)
{
    // The first result is kept for the object's lifetime. A path composed while a parent was
    // missing stays short even if that parent is stored later.
    if (!m_path)
        m_path = composePath(dict);
    return *m_path;
}

QString MvDiskDirectory::composePath(const MvDiskDirectoryDict &dict) const
{
    // An entry with neither id nor parent id stands for the root.
    if (!id && !parentId)
        return QStringLiteral("/");
    // Walks up by a loop, not by recursion: the chain comes from the server and may loop.
    QStringList names{name.value_or(QString())};
    QSet<const MvDiskDirectory *> seen{this};
    const MvDiskDirectory *at = this;
    // names runs from this entry upwards and is reversed at the end: "docs" inside "work" is
    // collected as docs, work and becomes "/work/docs". The depth limit counts this entry as well.
    while (names.size() < kMaxDepth) {
        if (!at->parentId || at->parentId->isEmpty())
            break;
        const Ptr parent = dict.getElement(at->parentId);
        // A missing parent ends the walk with what has been collected. So does a repeated one: if
        // a and b name each other as parent, a's path is "/b/a".
        if (!parent || seen.contains(parent.get()))
            break;
        if (parent->m_path) {
            // An ancestor read before keeps the path it was shown with.
            std::reverse(names.begin(), names.end());
            const QString above = *parent->m_path;
            // The root's "/" is dropped before joining, giving "/docs" and not "//docs"; an
            // ancestor at "/work" gives "/work/docs".
            return (above == QLatin1String("/") ? QString() : above) + QLatin1Char('/') + names.join(QLatin1Char('/'));
        }
        // A root entry ends the walk without adding its name to the path.
        if (!parent->id && !parent->parentId)
            break;
        seen.insert(parent.get());
        names.append(parent->name.value_or(QString()));
        // The raw pointer stays valid after parent goes out of scope because the dictionary still
        // holds the entry.
        at = parent.get();
    }
    std::reverse(names.begin(), names.end());
    return QLatin1Char('/') + names.join(QLatin1Char('/'));
}
