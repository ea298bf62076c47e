#pragma once

#include "platform/platform_export.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

/**
 * The phone's preferences store: one JSON file per app under the app's data folder, written
 * atomically on every change. Values are text, integer, double, bool or a list of texts.
 * Single-threaded (UI loop).
 */
class NAS_PLATFORM_EXPORT PreferencesStore
{
public:
    static PreferencesStore &instance();

    bool setString(const QString &key, const QString &value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setBool(const QString &key, bool value);
    bool setStringList(const QString &key, const QStringList &value);

    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    bool contains(const QString &key) const;
    bool remove(const QString &key);
    bool clear();

    // Where the store lives; tests point it at a throwaway file. Reloads from that file.
    void setFilePath(const QString &path);
    QString filePath() const { return m_path; }

private:
    PreferencesStore();
    void load();
    bool save();

    QString m_path;
    QJsonObject m_values;
};

} // namespace platform
