/*
 * Wraps the preferences store in coroutines. Except for saveIntLater, they await nothing, so the
 * store call has finished when the task is returned.
 */
#include "login/local/local_storage.h"

#include <platform/preferences_store.h>

#include <QCoroFuture>

QCoro::Task<bool> LocalStorage::save(QString key, QString value)
{
    co_return platform::PreferencesStore::instance().setString(key, value);
}

QCoro::Task<std::optional<QString>> LocalStorage::fetch(QString key)
{
    co_return platform::PreferencesStore::instance().getString(key);
}

QCoro::Task<bool> LocalStorage::saveInt(QString key, qint64 value)
{
    co_return platform::PreferencesStore::instance().setInt(key, value);
}

QCoro::Task<bool> LocalStorage::saveIntLater(QString key, qint64 value)
{
    // This one can suspend; the parameters are taken by value so that they stay valid until it
    // resumes.
    co_return co_await platform::PreferencesStore::instance().setIntLater(key, value);
}

QCoro::Task<std::optional<qint64>> LocalStorage::fetchInt(QString key)
{
    co_return platform::PreferencesStore::instance().getInt(key);
}
