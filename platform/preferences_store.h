#pragma once

#include "platform/platform_export.h"

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QThreadPool;

namespace platform {

/**
 * The phone's preferences store: one JSON file per app under the app's data folder, written
 * atomically on every change. Values are text, integer, double, bool or a list of texts.
 * Single-threaded (UI loop); only the file writes that setIntLater hands over run on the store's
 * own thread, in the order of the changes.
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
    // Readers see the value at once; the file is written on the store's own thread after every
    // change made before it, so the caller never waits for the disk's sync. The future tells
    // whether the file took it.
    QFuture<bool> setIntLater(const QString &key, qint64 value);
    // Returns once every change made so far is in the file.
    void flush();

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

    ~PreferencesStore();

private:
    PreferencesStore();
    void load();
    bool save();

    QString m_path;
    QJsonObject m_values;
    std::unique_ptr<QThreadPool> m_writer;
};

}  // namespace platform
