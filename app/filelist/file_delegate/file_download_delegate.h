#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>

/**
 * The one place pages hand NAS files to the download manager. It checks the network, asks before
 * a large file goes over mobile data, and condenses the manager's answers into one code:
 * 0 submitted (a batch: at least one file accepted), 1 refused because the network dropped (a
 * batch: every file so), 2 no connection, 4 a batch with no file accepted, 9 parameters invalid,
 * 10 permission refused, 11 MD5 not obtained, 12 file invalid, 13 database error, 14 other refusal,
 * 16 / 17 the user declined mobile data for the private folder / the photo album.
 * Keeps no state.
 */
class FileDownloadDelegate
{
public:
    static FileDownloadDelegate &instance();

    QCoro::Task<int> submitTask(NasFile file, bool toAlbum);
    QCoro::Task<int> submitTasks(QList<NasFile> files, bool toAlbum);
    // To the private folder, each file marked for the AI-album upload once it is downloaded.
    QCoro::Task<int> submitTasksAndUploadAi(QList<NasFile> files);

private:
    FileDownloadDelegate() = default;
    QCoro::Task<int> submitBatch(QList<NasFile> files, bool toAlbum, bool uploadAi);
};
