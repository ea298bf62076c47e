#pragma once

#include "clone_data/internal/entity/mv_disk_directory.h"

#include <protocol/ext/ordered_json.h>

#include <QString>

#include <optional>

class NasFile;

// One file of a copy job: the NAS file, the NAS folder that holds it and the cloud-disk target.
struct FileTransferRequest
{
    QString fileName;
    QString mvDirectory;  // target folder path, ending in "/"
    QString zrDirectory;  // NAS folder path, ending in "/"
    std::optional<qint64> mvFolderId;
    std::optional<qint64> fileSize;

    static FileTransferRequest compose(const NasFile &file, const MvDiskDirectory::Ptr &target,
                                       const MvDiskDirectoryDict &dict);
    // {"fileName", "mvDirectory", "zrDirectory", "mvFolderId", "fileSize"} in that order; none as null.
    JsonMembers toJson() const;
    // The NAS path of the file the request names.
    QString nasPath() const { return zrDirectory + fileName; }

    // The folder path ending in exactly one "/" of its own; "/" for the empty text.
    static QString addSuffix(const QString &text);
    // An optional sign, then decimal digits or "0x" and hexadecimal digits; none otherwise.
    static std::optional<qint64> parseInt(const QString &text);
};
