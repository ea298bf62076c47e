/*
 * Opens the photo-backup SQLite file on demand and makes sure it holds its table before a
 * statement runs. Callers reach an instance through the current TransferDatabases, which creates
 * and closes it; with none alive, getInstance answers null and closeDatabase does nothing.
 * ensureOpen is the queue's hook: it makes the folder, opens the file, and compares the stored
 * schema version with kSchemaVersion.
 */
#include "transfer_base/db/file_assets_database.h"

#include "transfer_base/db/file_transfer_database.h"
#include "transfer_base/db/transfer_databases.h"
#include "transfer_base/internal/db/asset_model_table.h"

#include <core/logger/log.h>
#include <platform/app_paths.h>

#include <QDir>
#include <QFileInfo>

namespace {

const QString kFileAssetsDatabaseTag = QStringLiteral("database");

}  // namespace

FileAssetsDatabase *FileAssetsDatabase::getInstance(const QString &key)
{
    TransferDatabases *databases = TransferDatabases::current();
    return databases ? databases->assets(key) : nullptr;
}

void FileAssetsDatabase::closeDatabase()
{
    if (TransferDatabases *databases = TransferDatabases::current())
        databases->closeAssets();
}

QString FileAssetsDatabase::pathForKey(const QString &safeKey)
{
    return platform::AppPaths::documentsDir() + QStringLiteral("/Database/assets_") + safeKey +
           QStringLiteral(".sqlite");
}

FileAssetsDatabase::FileAssetsDatabase(QString path) : SqliteJobQueue(std::move(path)) {}

FileAssetsDatabase::~FileAssetsDatabase()
{
    // Waits here, not in the base class: a pool thread may still be in ensureOpen, whose override
    // is gone once this destructor ends.
    waitOffThread();
}

bool FileAssetsDatabase::ensureOpen(QString *error)
{
    if (connection().isOpen())
        return true;
    if (!QDir().mkpath(QFileInfo(filePath()).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of ") + filePath();
        return false;
    }
    if (!connection().open(filePath())) {
        *error = connection().lastError();
        Log::shared().severe(kFileAssetsDatabaseTag,
                             QStringLiteral("photo-backup database cannot be opened: ") + *error);
        return false;
    }
    // SQLite reports 0 for a file that never had a version set, so a new file takes the creation
    // branch below (0 < 1), while one at 1 or above is used as it stands.
    const std::optional<qint64> version = connection().scalar(QStringLiteral("PRAGMA user_version"));
    if (!version) {
        *error = connection().lastError();
        // Closed on failure, or the isOpen test above would take the unchecked file for ready at
        // the next call.
        connection().close();
        return false;
    }
    if (*version < kSchemaVersion) {
        // One transaction: a file never has the version without the table.
        const bool created = connection().exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                             connection().exec(AssetModelTable::createStatement()) &&
                             connection().exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)) &&
                             connection().exec(QStringLiteral("COMMIT"));
        if (!created) {
            *error = connection().lastError();
            // With autocommit still on, no transaction is open (BEGIN itself failed), so there is
            // nothing to roll back. The error text is copied before ROLLBACK runs on the same
            // connection.
            if (!connection().autocommit())
                connection().exec(QStringLiteral("ROLLBACK"));
            Log::shared().severe(kFileAssetsDatabaseTag,
                                 QStringLiteral("photo-backup database cannot be used: ") + *error);
            connection().close();
            return false;
        }
    }
    return true;
}
