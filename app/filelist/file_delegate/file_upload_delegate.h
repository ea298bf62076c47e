#pragma once

#include <http/request_scope.h>

#include <platform/platform_file.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

class FileBaseVModel;

/**
 * Hands local files the user picked to the upload manager after the checks a page needs:
 * 0 handed over, 2 no connection, 6 more than 500 files, 7 more bytes than the NAS volume has
 * free (unknown free space never blocks), 15 the user declined a large file over mobile data.
 * The first failing check decides and nothing is handed over then. Whether the manager takes each
 * file shows in the upload list, not here.
 */
class FileUploadDelegate
{
public:
    static constexpr int kMaxFiles = 500;

    // The shared delegate, now reading the free space through this view model.
    static FileUploadDelegate &instance(FileBaseVModel *vmodel);

    // starter: who started the uploads (see UploadFileInfo::starter); empty for no one.
    QCoro::Task<int> submitTasks(QList<platform::PlatformFile> files, QString targetDir, QString starter = {});

private:
    FileUploadDelegate() = default;

    QPointer<FileBaseVModel> m_vmodel;
    RequestScope m_work;
};
