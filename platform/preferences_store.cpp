#include "platform/preferences_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

PreferencesStore &PreferencesStore::instance()
{
    static PreferencesStore store;
    return store;
}

PreferencesStore::PreferencesStore()
{
    m_path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
    load();
}

void PreferencesStore::setFilePath(const QString &path)
{
    m_path = path;
    load();
}

void PreferencesStore::load()
{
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
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Compact));
    return file.commit();
}

bool PreferencesStore::setString(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    return save();
}

bool PreferencesStore::setInt(const QString &key, qint64 value)
{
    // Kept as text so values past 53 bits survive the JSON round trip.
    m_values.insert(key, QJsonObject{{QStringLiteral("int"), QString::number(value)}});
    return save();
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
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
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

} // namespace platform
