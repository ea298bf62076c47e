/*
 * Checks a set of files and hands them to the upload manager as UploadFileInfo records, or answers
 * with the first obstacle met. submitTasks tests the number of files, the network, the free space
 * and the consent for mobile data in that order, then starts the upload without waiting for it.
 * The view model set by instance() supplies the free space.
 */
#include "list_kit/file_transfers.h"

#include <core/config/mobile_data_policy.h>
#include <core/logger/log.h>
#include <protocol/file_list_const/file_list_const.h>
#include <session/session_local.h>
#include <upload/upload_manager.h>
#include <vmodel/file_base_vmodel.h>

#include <platform/connectivity.h>
#include <platform/platform_os.h>

#include <algorithm>

FileUploadDelegate::FileUploadDelegate(Session &session) : m_manager(&session.uploads()) {}

// Every call replaces m_vmodel on the shared delegate, and null clears it. Call it right before
// submitTasks, so that the space check asks the intended view model.
FileUploadDelegate &FileUploadDelegate::instance(FileBaseVModel *vmodel)
{
    static FileUploadDelegate s_signedOut;
    FileUploadDelegate *current = SessionLocal<FileUploadDelegate>::current();
    FileUploadDelegate &delegate = current ? *current : s_signedOut;
    delegate.m_vmodel = vmodel;
    return delegate;
}

QCoro::Task<UploadSubmitResult> FileUploadDelegate::submitTasks(QList<platform::PlatformFile> files, QString targetDir,
                                                                QString starter)
{
    // The delegate can be destroyed during an await. After each one self is tested before a member
    // is touched, and sessionEnded is the answer if it is gone.
    QPointer<FileUploadDelegate> self(this);
    filePrint(QStringLiteral("submit uploadTask to ") + targetDir + QStringLiteral(" ~"));
    if (files.size() > kMaxFiles)
        co_return UploadSubmitResult::tooMany;
    const platform::NetworkType network = platform::Connectivity::instance().current();
    if (network == platform::NetworkType::none)
        co_return UploadSubmitResult::offline;
    // -1 stands for unknown space. It remains when there is no view model, and it switches the
    // space check off.
    qint64 left = -1;
    if (QPointer<FileBaseVModel> vmodel = m_vmodel) {
        QCoro::Task<qint64> reading = vmodel->volumeLeft();
        left = co_await std::move(reading);
        if (!self)
            co_return UploadSubmitResult::sessionEnded;
    }
    qint64 total = 0;
    for (const platform::PlatformFile &f : files) total += f.size;
    filePrint(QStringLiteral("upload filesize: ") + QString::number(total) + QStringLiteral(", volume space left: ") +
              QString::number(left) + QStringLiteral(" ~"));
    // A total equal to the space left passes: files of 60 and 40 bytes fit into 100, while 60 and
    // 41 give noSpace.
    if (left != -1 && total > left)
        co_return UploadSubmitResult::noSpace;
    // Size is judged per file here, not by the total, so many small files together raise no
    // question.
    const bool large = std::any_of(files.cbegin(), files.cend(),
                                   [](const platform::PlatformFile &f) { return needsMobileDataConsent(f.size); });
    if (network == platform::NetworkType::mobile && large) {
        const bool allowed = co_await MobileDataQuestion::mayUseMobileData(MobileDataQuestion::Kind::upload);
        if (!self)
            co_return UploadSubmitResult::sessionEnded;
        if (!allowed)
            co_return UploadSubmitResult::mobileDataDeclined;
    }
    QList<UploadFileInfo> infos;
    for (const platform::PlatformFile &f : files) {
        UploadFileInfo info;
        const int slash = f.name.lastIndexOf(QLatin1Char('/'));
        // Keeps the part after the last slash: a/b/c.jpg becomes c.jpg, and a name without a slash
        // stays whole.
        info.fileName = slash < 0 ? f.name : f.name.mid(slash + 1);
        info.remotePath = targetDir;
        info.localPath = f.path;
        info.fileSize = f.size;
        info.category = UploadCategory::manual;
        info.starter = starter;
        if (platform::Platform::isIOS())
            Log::shared().info(QStringLiteral("upload"),
                               QStringLiteral("文件： ") + info.fileName + QStringLiteral(", ") + f.path);
        infos << info;
    }
    if (!m_manager)
        co_return UploadSubmitResult::sessionEnded;
    // The rows show whether each file was taken; nothing here waits for that.
    m_work.start(m_manager->addUploadFiles(infos));
    co_return UploadSubmitResult::queued;
}
