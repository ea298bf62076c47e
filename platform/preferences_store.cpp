/*
 * Keeps all preferences in one JSON object in memory and writes the whole object out after each
 * change. Reads are answered from memory. Direct setters write on the calling thread, while
 * setIntLater() gives a snapshot to a one-thread pool; save() first waits for that pool, so both
 * kinds of write reach the file in the order of the changes. A failed write is reported, but the
 * new value stays in memory.
 */
#include "platform/preferences_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace platform {

namespace {
// Replaces the file whole: a new file synced to the disk, then renamed over the old one.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    // A failed write() is remembered by QSaveFile, so commit() returns false and the old file
    // stays.
    return file.commit();
}

// Kept as text so values past 53 bits survive the JSON round trip.
QJsonObject storedInt(qint64 value)
{
    // The wrapping object lets getInt() tell an integer from text: 42 is stored as {"int":"42"},
    // which getString() and getDouble() do not accept.
    return QJsonObject{{QStringLiteral("int"), QString::number(value)}};
}
}  // namespace

PreferencesStore &PreferencesStore::instance()
{
    static PreferencesStore store;
    return store;
}

// One thread writes the files handed over, in the order they were: the pool's queue is first in,
// first out.
PreferencesStore::PreferencesStore() : m_writer(std::make_unique<QThreadPool>())
{
    m_writer->setMaxThreadCount(1);
    m_path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
    load();
}

// Defined here, where QThreadPool is complete; the pool's destructor waits for writes still
// queued.
PreferencesStore::~PreferencesStore() = default;

void PreferencesStore::setFilePath(const QString &path)
{
    // A queued write keeps the path it was given, so this matters when the new path is the same
    // file: load() must not read it too early.
    flush();
    m_path = path;
    load();
}

void PreferencesStore::flush()
{
    m_writer->waitForDone();
}

void PreferencesStore::load()
{
    // Cleared first, so a missing or unreadable file, or one without a JSON object, gives an empty
    // store.
    m_values = {};
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (doc.isObject())
        m_values = doc.object();
}

bool PreferencesStore::save()
{
    // After the writes handed over before it, so an older state never lands last.
    flush();
    return writeFile(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Compact));
}

bool PreferencesStore::setString(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    return save();
}

bool PreferencesStore::setInt(const QString &key, qint64 value)
{
    m_values.insert(key, storedInt(value));
    return save();
}

QFuture<bool> PreferencesStore::setIntLater(const QString &key, qint64 value)
{
    m_values.insert(key, storedInt(value));
    // Path and bytes are fixed here on the caller's thread, so the writer never touches m_values
    // and later changes do not leak into this write.
    return QtConcurrent::run(m_writer.get(), writeFile, m_path, QJsonDocument(m_values).toJson(QJsonDocument::Compact));
}

bool PreferencesStore::setDouble(const QString &key, double value)
{
    m_values.insert(key, value);
    return save();
}

bool PreferencesStore::setBool(const QString &key, bool value)
{
    m_values.insert(key, value);
    return save();
}

bool PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    m_values.insert(key, QJsonArray::fromStringList(value));
    return save();
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isObject())
        return std::nullopt;
    bool ok = false;
    // Text that is no number, or a missing "int", fails the parse and reads as unset.
    const qint64 n = v.toObject().value(QStringLiteral("int")).toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) out << e.toString();
    return out;
}

bool PreferencesStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

bool PreferencesStore::remove(const QString &key)
{
    m_values.remove(key);
    return save();
}

bool PreferencesStore::clear()
{
    m_values = {};
    return save();
}

}  // namespace platform
