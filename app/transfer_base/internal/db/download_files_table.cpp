/*
 * Describes the download table and turns its rows into DownloadFile values. One column list feeds
 * table creation, the check before a write and both readers: map works on a row looked up by name,
 * read on a cursor through TypedRow. Both address columns by their position in that list and
 * answer with a DbResult, so a row that can't be read comes back as an error and not as a
 * half-filled value.
 */
#include "transfer_base/internal/db/download_files_table.h"

const QList<TableColumn> &DownloadFilesTable::columns()
{
    using T = TableColumn::Type;
    // The order is a contract with map and read, which use the positions 0 to 12; moving or
    // inserting a column means renumbering both. Only finish_time is nullable. Date-times and the
    // boolean are declared INTEGER in SQL, and the CHECK holds save_to_album to 0 or 1.
    static const QList<TableColumn> list{
        {QStringLiteral("id"), QStringLiteral("id"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT")},
        {QStringLiteral("remote_file_name"), QStringLiteral("remoteFileName"), T::Text, false,
         QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("remote_file_path"), QStringLiteral("remoteFilePath"), T::Text, false,
         QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("file_size"), QStringLiteral("fileSize"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("md5"), QStringLiteral("MD5"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("uuid"), QStringLiteral("UUID"), T::Text, false, QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("local_file_display_name"), QStringLiteral("localFileDisplayName"), T::Text, false,
         QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("local_file_save_name"), QStringLiteral("localFileSaveName"), T::Text, false,
         QStringLiteral("TEXT NOT NULL")},
        {QStringLiteral("download_size"), QStringLiteral("downloadSize"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("status_index"), QStringLiteral("statusIndex"), T::Integer, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("finish_time"), QStringLiteral("finishTime"), T::DateTime, true,
         QStringLiteral("INTEGER NULL")},
        {QStringLiteral("status_update_time"), QStringLiteral("statusUpdateTime"), T::DateTime, false,
         QStringLiteral("INTEGER NOT NULL")},
        {QStringLiteral("save_to_album"), QStringLiteral("saveToAlbum"), T::Boolean, false,
         QStringLiteral("INTEGER NOT NULL CHECK (save_to_album IN (0, 1))")},
    };
    return list;
}

QString DownloadFilesTable::createStatement()
{
    QStringList defs;
    for (const TableColumn &c : columns()) defs << c.name + QLatin1Char(' ') + c.definition;
    // IF NOT EXISTS leaves an existing table as it is, so a column added to the list does not
    // reach databases created earlier.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS download_files (") + defs.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

// Takes columns already reduced to the present ones, such as those of
// DownloadFilesCompanion::toColumns().
VerificationContext DownloadFilesTable::validateIntegrity(const ColumnMap &values, bool isInserting)
{
    return validateColumns(columns(), values, isInserting);
}

DbResult<DownloadFile> DownloadFilesTable::map(const QueryRow &row, const QString &prefix)
{
    QString error;
    const auto v = readColumns(columns(), row, prefix, &error);
    // An empty list is the sign of failure; testing it first also keeps the indexing below within
    // bounds.
    if (v.isEmpty())
        return DbResult<DownloadFile>::failure(error);
    DownloadFile d;
    d.id = v[0]->toLongLong();
    d.remoteFileName = v[1]->toString();
    d.remoteFilePath = v[2]->toString();
    d.fileSize = v[3]->toLongLong();
    d.MD5 = v[4]->toString();
    d.UUID = v[5]->toString();
    d.localFileDisplayName = v[6]->toString();
    d.localFileSaveName = v[7]->toString();
    d.downloadSize = v[8]->toLongLong();
    d.statusIndex = v[9]->toLongLong();
    // The one entry that may be empty in a successful read, as its column is nullable.
    // Dereferencing the others untested relies on their columns staying non-null in the list.
    if (v[10])
        d.finishTime = v[10]->toDateTime();
    d.statusUpdateTime = v[11]->toDateTime();
    d.saveToAlbum = v[12]->toBool();
    return DbResult<DownloadFile>::ok(std::move(d));
}

DbResult<DownloadFile> DownloadFilesTable::read(const RowCursor &row)
{
    // Gathers any error while the fields are read, so the getters need no test one by one.
    TypedRow v(columns(), row);
    DownloadFile d;
    d.id = v.integer(0);
    d.remoteFileName = v.text(1);
    d.remoteFilePath = v.text(2);
    d.fileSize = v.integer(3);
    d.MD5 = v.text(4);
    d.UUID = v.text(5);
    d.localFileDisplayName = v.text(6);
    d.localFileSaveName = v.text(7);
    d.downloadSize = v.integer(8);
    d.statusIndex = v.integer(9);
    d.finishTime = v.optionalDateTime(10);
    d.statusUpdateTime = v.dateTime(11);
    d.saveToAlbum = v.boolean(12);
    // Has to come after the last getter: a bad value in save_to_album, read last, would otherwise
    // go unnoticed. On failure the fields read so far are dropped with d.
    if (!v.ok())
        return DbResult<DownloadFile>::failure(v.error());
    return DbResult<DownloadFile>::ok(std::move(d));
}
