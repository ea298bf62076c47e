#pragma once

#include <http/request_scope.h>

#include <platform/platform_file.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class FileBaseVModel;
class Session;
class UploadManager;

// How handing picked files to the upload manager ended.
enum class UploadSubmitResult {
    queued,
    offline,
    tooMany,             // more than FileUploadDelegate::kMaxFiles files
    noSpace,             // more bytes than the NAS volume has free (unknown free space never blocks)
    mobileDataDeclined,  // the user declined a large file over mobile data
    sessionEnded,        // the session ended before the hand-over (or there is none)
};

/**
 * Hands local files the user picked to the upload manager after the checks a page needs.
 * The first failing check decides and nothing is handed over then. Whether the manager takes each
 * file shows in the upload list, not here. One per signed-in session, over that session's upload
 * manager: the hand-over it started ends with the session.
 */
class FileUploadDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 500;

    explicit FileUploadDelegate(Session &session);

    // The current session's delegate (signed out, one with no upload manager), now reading the
    // free space through this view model.
    static FileUploadDelegate &instance(FileBaseVModel *vmodel);

    // starter: who started the uploads (see UploadFileInfo::starter); empty for no one.
    QCoro::Task<UploadSubmitResult> submitTasks(QList<platform::PlatformFile> files, QString targetDir,
                                                QString starter = {});

private:
    FileUploadDelegate() = default;

    QPointer<UploadManager> m_manager;
    QPointer<FileBaseVModel> m_vmodel;
    RequestScope m_work;
};
