/*
 * Describes the asset table once and derives the rest from that list. createStatement joins the
 * SQL definitions, validateIntegrity judges a companion against the same columns, and
 * AssetModelData::fromRow reads rows by their position in it. A change to the list therefore
 * reaches creation, checking and reading together.
 */
#include "transfer_base/internal/db/asset_model_table.h"

#include <QStringList>

const QList<TableColumn> &AssetModelTable::columns()
{
    using T = TableColumn::Type;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The flag before each SQL definition says whether the column may be null and has to
    // agree with the NOT NULL beside it.
    static const QList<TableColumn> list{
        {QStringLiteral("id"), QStringLiteral("id"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")},
        {QStringLiteral("asset_id"), QStringLiteral("assetId"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("task_id"), QStringLiteral("taskId"), T::Integer, false, QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("local_path"), QStringLiteral("localPath"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("file_type"), QStringLiteral("fileType"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("file_name"), QStringLiteral("fileName"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("status"), QStringLiteral("status"), T::Integer, false, QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("asset_create_time"), QStringLiteral("assetCreateTime"), T::Real, false,
         QStringLiteral("REAL NOT NULL")},
        {QStringLiteral("asset_modifyed_time"), QStringLiteral("assetModifyedTime"), T::Real, false,
         QStringLiteral("REAL NOT NULL")},
        {QStringLiteral("insert_time"), QStringLiteral("insertTime"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("update_time"), QStringLiteral("updateTime"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
    };
    return list;
}

QString AssetModelTable::createStatement()
{
    QStringList defs;
    for (const TableColumn &c : columns()) defs << c.name + QLatin1Char(' ') + c.definition;
    // Yields "CREATE TABLE IF NOT EXISTS asset_model (id INTEGER NOT NULL PRIMARY KEY
    // AUTOINCREMENT, asset_id TEXT NOT NULL, ...)". A table that already exists keeps its old
    // columns, whatever the list now says.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kName + QStringLiteral(" (") +
           defs.join(QStringLiteral(", ")) + QLatin1Char(')');
}

VerificationContext AssetModelTable::validateIntegrity(const AssetModelCompanion &companion, bool isInserting)
{
    // toColumns passes over id, so a value set there is not judged.
    return validateColumns(columns(), companion.toColumns(), isInserting);
}
