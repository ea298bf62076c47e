#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// Joins a folder and a name with one "/": one trailing "/" of the folder and one leading "/" of
// the name are dropped, nothing more.
QString composeFilePath(const QString &folder, const QString &name);

/**
 * One chat file on the phone as the chat-file listing reports it: its folder, its name and its
 * kind. The empty entity (empty path and name, kind other) stands for an entry that was dropped.
 * A name that is not one path segment (a "/", "\\" or NUL in it, or "." or "..") is refused where
 * it is decoded: the entity keeps it only to be recorded as failed, and it is never read, sent or
 * joined to a remote path.
 */
class WXFileEntity
{
public:
    // The kind of a listed chat file; the numbers are its wire form.
    enum class FileType { image = 0, video = 1, document = 2, other = 3 };

    WXFileEntity() = default;
    WXFileEntity(QString path, QString name, FileType type);

    // 0..3 give that kind; none, negatives and 4 and above give none.
    static std::optional<FileType> fromIndex(std::optional<qint64> index);
    static QString toString(FileType type);

    // A map (or its JSON text) of {"path", "name", "type", "modified"}: the empty entity when path
    // or name is missing or empty or the type is not one of ours; none when the value is no map
    // or a member has the wrong kind (error says which); an entity with nameRefused() when the
    // name is not one path segment.
    static std::optional<WXFileEntity> mapper(const QVariant &value, QString *error = nullptr);
    // The entries of a list (or its JSON text), malformed ones dropped; none with the error when
    // the value cannot be read as a list of entries at all.
    static std::optional<QList<WXFileEntity>> fromData(const QVariant &value, QString *error = nullptr);

    bool isEmpty() const { return m_path.isEmpty() && m_name.isEmpty(); }
    bool nameRefused() const { return m_nameRefused; }
    // Whether a name is one path segment: not empty, not "." or "..", no "/", "\\" or NUL.
    static bool isOneSegment(const QString &name);
    const QString &path() const { return m_path; }
    const QString &name() const { return m_name; }
    FileType type() const { return m_type; }
    QString intactPath() const { return composeFilePath(m_path, m_name); }
    // The file's length on the phone, kept as the last size read; -1 when it cannot be read.
    qint64 realSize();
    QString toString() const;

private:
    QString m_path;
    QString m_name;
    FileType m_type = FileType::other;
    qint64 m_size = 0;
    bool m_nameRefused = false;
};

// The console line of the listing client: "WXFilePlugin::Flutter >>> " and the message; never
// written to the log files. Replaceable, so tests can read what it printed.
using WxPrint = void (*)(const QString &msg, const QString &error, const QString &stack);
void wxPrint(const QString &msg, const QString &error = {}, const QString &stack = {});
void setWxPrint(WxPrint print);
