#include "transfer_base/db/file_transfer_database.h"

#include "transfer_base/db/transfer_databases.h"
#include "transfer_base/internal/db/download_files_table.h"
#include "transfer_base/internal/db/upload_model_table.h"

#include <core/logger/log.h>
#include <platform/app_paths.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString kFileTransferDatabaseTag = QStringLiteral("database");

}  // namespace

FileTransferDatabase *FileTransferDatabase::getInstance(const QString &key)
{
    TransferDatabases *databases = TransferDatabases::current();
    return databases ? databases->transfer(key) : nullptr;
}

void FileTransferDatabase::closeDatabase()
{
    if (TransferDatabases *databases = TransferDatabases::current())
        databases->closeTransfer();
}

QString FileTransferDatabase::safeKey(const QString &key)
{
    QString digits;
    for (const QChar c : key)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

QString FileTransferDatabase::pathForKey(const QString &safeKey)
{
    return platform::AppPaths::documentsDir() + QStringLiteral("/Database/transfer_") + safeKey +
           QStringLiteral(".sqlite");
}

QString FileTransferDatabase::piecesForSize(std::optional<qint64> size)
{
    if (!size || *size <= 0)
        return {};
    const qint64 count = *size / kPieceSize + (*size % kPieceSize ? 1 : 0);
    return QString(count, QLatin1Char('0'));
}

FileTransferDatabase::FileTransferDatabase(QString path) : SqliteJobQueue(std::move(path)) {}

FileTransferDatabase::~FileTransferDatabase()
{
    waitOffThread();
}

void FileTransferDatabase::keepReadOnly(const QString &why)
{
    if (m_readOnly.exchange(true))
        return;
    Log::shared().severe(
        kFileTransferDatabaseTag,
        QStringLiteral("transfer database %1, left as it is and read only from now on: %2").arg(why, filePath()));
}

bool FileTransferDatabase::ensureOpen(QString *error)
{
    if (connection().isOpen())
        return true;
    if (!m_readOnly && !QDir().mkpath(QFileInfo(filePath()).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + filePath();
        return false;
    }
    const auto mode = m_readOnly ? SqliteConnection::OpenMode::ReadOnly : SqliteConnection::OpenMode::ReadWrite;
    bool opened = connection().open(filePath(), mode);
    if (!opened && connection().damaged()) {
        keepReadOnly(QStringLiteral("damaged (") + connection().lastError() + QLatin1Char(')'));
        opened = connection().open(filePath(), SqliteConnection::OpenMode::ReadOnly);
    }
    if (!opened) {
        *error = connection().lastError();
        Log::shared().severe(kFileTransferDatabaseTag, QStringLiteral("transfer database cannot be opened: ") + *error);
        return false;
    }
    if (connection().isReadOnly())
        keepReadOnly(QStringLiteral("is read-only"));
    if (!createOrUpgrade(error)) {
        if (connection().damaged())
            keepReadOnly(QStringLiteral("damaged (") + *error + QLatin1Char(')'));
        Log::shared().severe(kFileTransferDatabaseTag, QStringLiteral("transfer database cannot be used: ") + *error);
        connection().close();
        return false;
    }
    return true;
}

bool FileTransferDatabase::createOrUpgrade(QString *error)
{
    const std::optional<qint64> version = connection().scalar(QStringLiteral("PRAGMA user_version"));
    if (!version) {
        *error = connection().lastError();
        return false;
    }
    if (*version >= kSchemaVersion)
        return true;
    if (m_readOnly) {
        // The tables have not changed since version 2; only the lists' indexes have, and a file we
        // may only read is used as it is.
        if (*version >= 2)
            return true;
        *error = QStringLiteral("the read-only file has schema version %1, not %2").arg(*version).arg(kSchemaVersion);
        return false;
    }
    // One transaction: a half-upgraded file never keeps its old version number.
    QStringList steps;
    if (*version == 0) {
        steps << DownloadFilesTable::createStatement() << UploadModelTable::createStatement();
    } else if (*version == 1) {
        // Rows carried over are manual uploads, the only kind version 1 knew.
        steps << QStringLiteral("ALTER TABLE upload_model ADD COLUMN asset_id TEXT NULL")
              << QStringLiteral("ALTER TABLE upload_model ADD COLUMN category INTEGER NOT NULL DEFAULT 0");
    }
    // Version 2's indexes sorted every window of the download list and walked the chat backup's
    // rows for every window of the upload list; each list query now has its own.
    steps << QStringLiteral("DROP INDEX IF EXISTS upload_model_history")
          << QStringLiteral("DROP INDEX IF EXISTS download_files_history");
    steps << listIndexStatements();
    steps << QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion);
    if (!connection().exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = connection().lastError();
        return false;
    }
    for (const QString &step : std::as_const(steps)) {
        if (!connection().exec(step)) {
            *error = connection().lastError();
            connection().exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (!connection().exec(QStringLiteral("COMMIT"))) {
        *error = connection().lastError();
        connection().exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

QStringList FileTransferDatabase::listIndexStatements()
{
    // Each holds its query's rows in the order the query reads them, so a window or a lookup reads
    // only the rows it answers: the lists' finished and unfinished rows apart, newest first, the
    // key's last column the row id; the chat backup's rows by category, done or not, and path.
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS upload_model_list ON upload_model (status = 7, finish_time, "
                           "insert_time, id) WHERE category IN (0, 1)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS upload_model_backup ON upload_model (category, status = 7, "
                           "local_path)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS download_files_list ON download_files (save_to_album, "
                           "status_index >= 2, status_update_time, id)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS download_files_done ON download_files (save_to_album, "
                           "status_index >= 2, remote_file_path, file_size, status_update_time, id)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS download_files_display_name ON download_files "
                           "(local_file_display_name) WHERE save_to_album = 0")};
}

std::optional<QString> FileTransferDatabase::batchFault(SqliteConnection &connection)
{
    if (connection.damaged() && !m_readOnly)
        return QStringLiteral("the database file is damaged");
    return std::nullopt;
}

void FileTransferDatabase::afterBatchFault(SqliteConnection &connection)
{
    keepReadOnly(QStringLiteral("damaged (") + connection.lastError() + QLatin1Char(')'));
    connection.close();
}
