#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class MvDiskDirectoryDict;

/**
 * One folder of the cloud disk as its listing returns it. An entry composes its path from its
 * ancestors in its picker's dictionary (`MvDiskDirectoryDict`) at its first read and keeps it. The
 * walk up the parents is bounded: a parent chain that loops or runs deeper than kMaxDepth (both
 * only possible with broken server data) ends the walk where it is, so a path is always finite.
 * UI thread only.
 */
class MvDiskDirectory
{
public:
    using Ptr = std::shared_ptr<MvDiskDirectory>;
    using List = QList<Ptr>;

    // More folder levels than the cloud disk allows; a longer parent chain is cut at the top.
    static constexpr int kMaxDepth = 64;

    std::optional<QString> id;
    std::optional<QString> parentId;
    std::optional<QString> name;
    std::optional<QString> createDate;
    std::optional<QString> lastOpTime;
    std::optional<qint64> starLabel;
    std::optional<qint64> rev;
    std::optional<qint64> fileCata;

    // None when a known key holds a value of another type.
    static std::optional<MvDiskDirectory> fromJson(const QVariantMap &json);
    // A list, or the JSON text of one, of entries; none when any element fails.
    static std::optional<List> parseList(const QVariant &value);
    // A map, or the JSON text of one; none otherwise.
    static Ptr parse(const QVariant &value);

    // "/" for an entry with neither id nor parent; else the names of its ancestors found in the
    // dictionary and its own, each after a "/". Composed once, at the first read.
    QString path(const MvDiskDirectoryDict &dict);
    QString composePath(const MvDiskDirectoryDict &dict) const;

private:
    std::optional<QString> m_path;
};

/**
 * Folder id to entry for the levels one picker shows. Each picker holds its own, so the folders
 * of one user's cloud disk go with the sheet that listed them and never reach the next user.
 */
class MvDiskDirectoryDict
{
public:
    MvDiskDirectory::Ptr getElement(const std::optional<QString> &id) const;
    MvDiskDirectory::Ptr put2Dict(const QString &key, MvDiskDirectory::Ptr entry);
    void putItems(const std::optional<MvDiskDirectory::List> &items);
    void clearItems(const MvDiskDirectory::List &items);
    void clear() { m_entries.clear(); }
    int size() const { return int(m_entries.size()); }

private:
    QHash<QString, MvDiskDirectory::Ptr> m_entries;
};
