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

FileTransferDatabase::FileTransferDatabase(QString path) : m_path(std::move(path)) {}

void FileTransferDatabase::keepReadOnly(const QString &why)
{
    if (m_readOnly)
        return;
    m_readOnly = true;
    Log::shared().severe(
        kFileTransferDatabaseTag,
        QStringLiteral("transfer database %1, left as it is and read only from now on: %2").arg(why, m_path));
}

bool FileTransferDatabase::ensureOpen(QString *error)
{
    if (connection().isOpen())
        return true;
    if (!m_readOnly && !QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + m_path;
        return false;
    }
    const auto mode = m_readOnly ? SqliteConnection::OpenMode::ReadOnly : SqliteConnection::OpenMode::ReadWrite;
    bool opened = connection().open(m_path, mode);
    if (!opened && connection().damaged()) {
        keepReadOnly(QStringLiteral("damaged (") + connection().lastError() + QLatin1Char(')'));
        opened = connection().open(m_path, SqliteConnection::OpenMode::ReadOnly);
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
        return ensureListIndexes(error);
    if (m_readOnly) {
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
    return ensureListIndexes(error);
}

QStringList FileTransferDatabase::listIndexStatements()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS upload_model_history ON upload_model (status, finish_time, "
                           "insert_time)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS download_files_history ON download_files (save_to_album, "
                           "status_index, status_update_time)")};
}

bool FileTransferDatabase::ensureListIndexes(QString *error)
{
    // The lists read their history a window at a time in this order; without an index every
    // window would sort the whole history. A file we may only read is used as it is.
    if (m_readOnly)
        return true;
    for (const QString &index : listIndexStatements()) {
        if (!connection().exec(index)) {
            *error = connection().lastError();
            return false;
        }
    }
    return true;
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
