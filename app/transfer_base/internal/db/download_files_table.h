#pragma once

#include "transfer_base/db/download_file.h"
#include "transfer_base/internal/db/db_result.h"
#include "transfer_base/internal/db/table_column.h"
#include "transfer_base/internal/db/typed_row.h"

#include <QStringList>

#include <functional>

/**
 * The description of "download_files": its columns in order (created on first use), its primary key, the
 * check run before every insert and update, and the mapper from a result row to DownloadFile.
 */
class DownloadFilesTable
{
public:
    static QString tableName() { return QStringLiteral("download_files"); }
    static const QList<TableColumn> &columns();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
    // CREATE TABLE IF NOT EXISTS with the column definitions in order.
    static QString createStatement();

    static VerificationContext validateIntegrity(const ColumnMap &values, bool isInserting = false);
    template <typename Insertable>
    static VerificationContext validateIntegrity(const Insertable &insertable, bool isInserting = false)
    {
        return validateIntegrity(insertable.toColumns(), isInserting);
    }

    // A row stepped by a statement that selects every column in column order, read by position.
    static DbResult<DownloadFile> read(const RowCursor &row);
    // Columns are read under "prefix.name" when a prefix is given.
    static DbResult<DownloadFile> map(const QueryRow &row, const QString &prefix = {});
    using Mapper = std::function<DbResult<DownloadFile>(const QueryRow &, const QString &)>;
    static Mapper mapper() { return &DownloadFilesTable::map; }
};
