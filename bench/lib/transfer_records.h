#pragma once

// The records file the product makes, for a floor that stores into the same file.

#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/internal/db/download_files_table.h>
#include <transfer_base/internal/db/upload_model_table.h>

#include <QStringList>

namespace benchpeer {

// The statements that make a fresh records file: its tables, the indexes its lists read by (every
// stored row goes into them too), its version.
inline QStringList transferRecordsSchema()
{
    return QStringList{DownloadFilesTable::createStatement(), UploadModelTable::createStatement()} +
           FileTransferDatabase::listIndexStatements() +
           QStringList{QStringLiteral("PRAGMA user_version=%1").arg(FileTransferDatabase::kSchemaVersion)};
}

}  // namespace benchpeer
