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
