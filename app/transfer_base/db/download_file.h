#pragma once

#include "transfer_base/db/stored_time.h"
#include "transfer_base/internal/db/table_column.h"

#include <QDateTime>
#include <QString>

#include <optional>

/**
 * One row of "download_files" as a value: fields in column order. Date-times are stored as whole
 * seconds, so a row read back carries local times without the fraction of a second (made when
 * asked: see StoredTime).
 */
struct DownloadFile
{
    qint64 id = 0;
    QString remoteFileName;
    QString remoteFilePath;
    qint64 fileSize = 0;
    QString MD5;
    QString UUID;
    QString localFileDisplayName;
    QString localFileSaveName;
    qint64 downloadSize = 0;
    qint64 statusIndex = 0;
    std::optional<StoredTime> finishTime;
    StoredTime statusUpdateTime;
    bool saveToAlbum = false;

    bool operator==(const DownloadFile &other) const;
    bool operator!=(const DownloadFile &other) const { return !(*this == other); }

    ColumnMap toColumns() const;
    QString toString() const;
    // Date-times as milliseconds since the epoch; for logs.
    QString toJson() const;
};

size_t qHash(const DownloadFile &row, size_t seed = 0);
