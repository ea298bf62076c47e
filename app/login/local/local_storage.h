#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Thin key-value store over the platform preferences store. Keys are used exactly as given.
class LocalStorage
{
public:
    static QCoro::Task<bool> save(QString key, QString value);
    static QCoro::Task<std::optional<QString>> fetch(QString key);
    static QCoro::Task<bool> saveInt(QString key, qint64 value);
    // The same, with the file written off the calling thread: readers see the value at once.
    static QCoro::Task<bool> saveIntLater(QString key, qint64 value);
    static QCoro::Task<std::optional<qint64>> fetchInt(QString key);
};
