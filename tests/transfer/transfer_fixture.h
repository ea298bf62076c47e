#pragma once

#include "tests/support/event_barrier.h"

#include <platform/app_paths.h>
#include <transfer_base/db/file_transfer_database.h>

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Answers of the sqlite3 command-line tool on a database file (list mode, "|" between columns).
inline QString sqliteTool(const QString &file, const QString &sql)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(tool.readAllStandardError());
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The two tables of a records file at version 2, as that version made them.
inline QString version2Tables()
{
    return QStringLiteral(
        "CREATE TABLE download_files (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, remote_file_name TEXT NOT "
        "NULL, remote_file_path TEXT NOT NULL, file_size INTEGER NOT NULL, md5 TEXT NOT NULL, uuid TEXT NOT NULL, "
        "local_file_display_name TEXT NOT NULL, local_file_save_name TEXT NOT NULL, download_size INTEGER NOT "
        "NULL, status_index INTEGER NOT NULL, finish_time INTEGER NULL, status_update_time INTEGER NOT NULL, "
        "save_to_album INTEGER NOT NULL CHECK (save_to_album IN (0, 1)));"
        "CREATE TABLE upload_model (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, local_path TEXT NOT NULL, uri "
        "TEXT NOT NULL, file_size INTEGER NOT NULL, file_type TEXT NOT NULL, file_name TEXT NOT NULL, remote_path "
        "TEXT NOT NULL, status INTEGER NOT NULL, pieces TEXT NOT NULL, insert_time INTEGER NOT NULL, finish_time "
        "INTEGER NOT NULL, fail_reason TEXT NOT NULL, asset_id TEXT NULL, category INTEGER NOT NULL);");
}

// A documents folder of its own; the transfer database is closed when the fixture ends.
class TransferDbFixture
{
public:
    TransferDbFixture() { platform::AppPaths::setRoot(m_dir.path()); }
    ~TransferDbFixture()
    {
        FileTransferDatabase::closeDatabase();
        // Let the closing connection finish before the folder goes.
        testsupport::settleEvents();
        platform::AppPaths::setRoot({});
    }
    QString path(const QString &key) const { return FileTransferDatabase::pathForKey(key); }

private:
    QTemporaryDir m_dir;
};
