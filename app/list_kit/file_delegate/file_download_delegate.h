#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>

class DownloadManager;
class Session;

/**
 * The one place pages hand NAS files to the download manager. It checks the network, asks before
 * a large file goes over mobile data, and condenses the manager's answers into one code:
 * 0 submitted (a batch: at least one file accepted), 1 refused because the network dropped (a
 * batch: every file so), 2 no connection, 4 a batch with no file accepted, 9 parameters invalid,
 * 10 permission refused, 11 MD5 not obtained, 12 file invalid, 13 database error, 14 other refusal,
 * 16 / 17 the user declined mobile data for the private folder / the photo album.
 * One per signed-in session, over that session's download manager; a submission whose session
 * ended meanwhile (the user logged out during the mobile-data question) answers 14, and so does a
 * hand-over signed out, where the checks before it still answer.
 */
class FileDownloadDelegate
{
public:
    explicit FileDownloadDelegate(Session &session);

    // The current session's delegate; signed out, one with no download manager.
    static FileDownloadDelegate &instance();

    QCoro::Task<int> submitTask(NasFile file, bool toAlbum);
    QCoro::Task<int> submitTasks(QList<NasFile> files, bool toAlbum);
    // To the private folder, each file marked for the AI-album upload once it is downloaded.
    QCoro::Task<int> submitTasksAndUploadAi(QList<NasFile> files);

private:
    FileDownloadDelegate() = default;

    QPointer<DownloadManager> m_manager;
};
