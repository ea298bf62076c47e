/*
 * Describes the upload_model table once, as an ordered column list, and derives the CREATE
 * statement, the value checks and both row readers from it. map() takes a QueryRow with a column
 * prefix and goes through generic variants, while read() takes a stepped cursor and fills the
 * fields by position through TypedRow. Both return either a complete record or a failure with a
 * message, and both use literal indexes that must match the order of the list.
 */
#include "transfer_base/internal/db/upload_model_table.h"

const QList<TableColumn> &UploadModelTable::columns()
{
    using T = TableColumn::Type;
    // The order is a contract: map() and read() address columns by index, so id is 0, asset_id is
    // 12 and category is 13. Inserting an entry in the middle shifts each later index in both
    // readers. The nullable flag must also agree with the SQL definition beside it, since the
    // readers go by the flag and SQLite by the definition.
    static const QList<TableColumn> list{
        {QStringLiteral("id"), QStringLiteral("id"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")},
        {QStringLiteral("local_path"), QStringLiteral("localPath"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("uri"), QStringLiteral("uri"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("file_size"), QStringLiteral("fileSize"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("file_type"), QStringLiteral("fileType"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("file_name"), QStringLiteral("fileName"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("remote_path"), QStringLiteral("remotePath"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("status"), QStringLiteral("status"), T::Integer, false, QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("pieces"), QStringLiteral("pieces"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("insert_time"), QStringLiteral("insertTime"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("finish_time"), QStringLiteral("finishTime"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("fail_reason"), QStringLiteral("failReason"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("asset_id"), QStringLiteral("assetId"), T::Text, true, QStringLiteral("TEXT NULL")},
        {QStringLiteral("category"), QStringLiteral("category"), T::Integer, false, QStringLiteral("INTEGER NOT NULL")},
    };
    return list;
}

QString UploadModelTable::createStatement()
{
    QStringList defs;
    // Each definition follows its name after a space, giving for example "local_path TEXT NOT
    // NULL". IF NOT EXISTS leaves an existing table as it is, so a column added to the list does
    // not reach it through this statement.
    for (const TableColumn &c : columns()) defs << c.name + QLatin1Char(' ') + c.definition;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS upload_model (") + defs.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

VerificationContext UploadModelTable::validateIntegrity(const ColumnMap &values, bool isInserting)
{
    return validateColumns(columns(), values, isInserting);
}

DbResult<UploadModelData> UploadModelTable::map(const QueryRow &row, const QString &prefix)
{
    QString error;
    // An empty list is the failure signal, with the reason in error. Past that check the entries
    // of NOT NULL columns are dereferenced without a further test.
    const auto v = readColumns(columns(), row, prefix, &error);
    if (v.isEmpty())
        return DbResult<UploadModelData>::failure(error);
    UploadModelData d;
    d.id = v[0]->toLongLong();
    d.localPath = v[1]->toString();
    d.uri = v[2]->toString();
    d.fileSize = v[3]->toLongLong();
    d.fileType = v[4]->toString();
    d.fileName = v[5]->toString();
    d.remotePath = v[6]->toString();
    d.status = v[7]->toLongLong();
    d.pieces = v[8]->toString();
    d.insertTime = v[9]->toLongLong();
    d.finishTime = v[10]->toLongLong();
    d.failReason = v[11]->toString();
    // asset_id is the one nullable column, so its entry may be empty even in a good row; assetId
    // then stays unset.
    if (v[12])
        d.assetId = v[12]->toString();
    d.category = v[13]->toLongLong();
    return DbResult<UploadModelData>::ok(std::move(d));
}

DbResult<UploadModelData> UploadModelTable::read(const RowCursor &row)
{
    TypedRow v(columns(), row);
    UploadModelData d;
    d.id = v.integer(0);
    d.localPath = v.text(1);
    d.uri = v.text(2);
    d.fileSize = v.integer(3);
    d.fileType = v.text(4);
    d.fileName = v.text(5);
    d.remotePath = v.text(6);
    d.status = v.integer(7);
    d.pieces = v.text(8);
    d.insertTime = v.integer(9);
    d.finishTime = v.integer(10);
    d.failReason = v.text(11);
    d.assetId = v.optionalText(12);
    d.category = v.integer(13);
    // Checked after the last getter, because a NULL in any NOT NULL column only leaves a filler
    // value in d and a message in v.
    if (!v.ok())
        return DbResult<UploadModelData>::failure(v.error());
    return DbResult<UploadModelData>::ok(std::move(d));
}
