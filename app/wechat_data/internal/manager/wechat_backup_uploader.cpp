/*
 * Takes the store's records to the uploader and carries the uploader's reports back into the
 * store. A waiting record has its local file, its NAS folder and a possible copy on the NAS
 * checked in that order, and only what remains is handed over. Two marks end work under way:
 * m_pass, raised by a new pass or a stop so that an older loop finds its number outdated, and
 * m_stopped, which breaks the resume loop. Reports move records between the store's lists, so
 * loops run over guarded copies.
 */
#include "wechat_data/internal/manager/wechat_backup_uploader.h"

#include "wechat_data/internal/manager/wechat_backup_data_source.h"
#include "wechat_data/internal/util/wechat_backup_path_util.h"

#include <core/logger/log.h>
#include <core/utils/string_util.h>
#include <protocol/http/file_http_client.h>
#include <upload/upload_item_vmodel.h>
#include <upload/upload_manager.h>
#include <upload/upload_manager_host.h>
#include <upload/uploader_impl.h>
#include <upload/uploader_task.h>

#include <QFileInfo>
#include <QList>
#include <QTimer>

namespace {

const QString kWechatUploaderTag = QStringLiteral("wechatBackup");

// The uploader's status has no value for a waiting row, so this never returns unUpload;
// uploadUpdateCallback() handles that case by itself.
WechatBackupDataStatus dataStatusOf(UploadFileStatus status)
{
    switch (status) {
        case UploadFileStatus::uploadSuccess:
            return WechatBackupDataStatus::uploadSuccess;
        case UploadFileStatus::uploadFailed:
            return WechatBackupDataStatus::uploadFailed;
        case UploadFileStatus::uploading:
            break;
    }
    return WechatBackupDataStatus::uploading;
}

// The copy stays the same while records move between the store's lists, and an entry turns null
// when its record is destroyed.
QList<QPointer<UploadItemVModel>> guardedCopy(const QList<UploadItemVModel *> &items)
{
    QList<QPointer<UploadItemVModel>> copy;
    copy.reserve(items.size());
    for (UploadItemVModel *item : items) copy.append(item);
    return copy;
}

}  // namespace

WechatBackupUploader::WechatBackupUploader(WechatBackupDataSource *dataSource, WechatBackupPathInfo *pathInfo,
                                           UploaderImpl *uploader, std::shared_ptr<FileHttpClient> files,
                                           QObject *parent)
    : QObject(parent), m_dataSource(dataSource), m_uploader(uploader), m_files(std::move(files)), m_pathInfo(pathInfo)
{
}

QCoro::Task<> WechatBackupUploader::startUpload()
{
    QPointer<WechatBackupUploader> self(this);
    if (!m_dataSource)
        co_return;
    // If this start takes number 3 and a stop raises it to 4, the loop still holding 3 ends at its
    // next test.
    const int pass = ++m_pass;
    // Only the rows an earlier run left running or failed are taken up again: a row this pass
    // hands over may still run, or have failed already, when it ends, and handing it over again
    // would restart or resend it.
    const QList<QPointer<UploadItemVModel>> leftRunning = guardedCopy(m_dataSource->uploadingList());
    const QList<QPointer<UploadItemVModel>> leftFailed = guardedCopy(m_dataSource->uploadFailedList());
    if (!m_dataSource->unUploadList().isEmpty()) {
        // Gets the number taken above. addUpload() would raise it once more, and the test below
        // would then take this start for an outdated one.
        co_await addPass(pass);
        if (!self || !m_dataSource)
            co_return;
        // A stop during the pass holds: the engine resumes the backup itself. A newer start
        // took over the rows.
        if (pass != m_pass)
            co_return;
    }
    // Still where the pass found them: one that ended meanwhile is left as it is.
    const auto stillIn = [](const QList<QPointer<UploadItemVModel>> &earlier, const QList<UploadItemVModel *> &now) {
        QList<UploadItemVModel *> kept;
        for (const QPointer<UploadItemVModel> &item : earlier)
            if (item && now.contains(item.data()))
                kept.append(item.data());
        return kept;
    };
    resumeList(stillIn(leftRunning, m_dataSource->uploadingList()), QStringLiteral("resume upload"));
    if (!m_dataSource)
        co_return;
    resumeList(stillIn(leftFailed, m_dataSource->uploadFailedList()), QStringLiteral("retry failed upload"));
}

QCoro::Task<> WechatBackupUploader::addUpload()
{
    // The new number also ends a pass that is still running, so two passes never go on handing
    // over the same waiting rows.
    return addPass(++m_pass);
}

QCoro::Task<> WechatBackupUploader::addPass(int pass)
{
    QPointer<WechatBackupUploader> self(this);
    if (!m_dataSource || m_dataSource->unUploadList().isEmpty())
        co_return;
    m_stopped = false;
    Log::shared().info(kWechatUploaderTag, QStringLiteral("start add upload files"));
    const QList<QPointer<UploadItemVModel>> waiting = guardedCopy(m_dataSource->unUploadList());
    int success = 0;
    int failed = 0;
    for (const QPointer<UploadItemVModel> &item : waiting) {
        if (pass != m_pass)
            co_return;
        if (!item)
            continue;
        const std::optional<bool> added = co_await addUploadFile(item, pass);
        if (!self)
            co_return;
        // Success means handed over or found on the NAS, not uploaded. A record without a result
        // is in neither number: of 5 waiting, one with its local file gone and one with its folder
        // not ready log total 5, success 3, failed 1.
        if (added)
            ++(*added ? success : failed);
    }
    Log::shared().info(kWechatUploaderTag, QStringLiteral("finish add upload files, total:%1,success:%2,failed:%3")
                                               .arg(waiting.size())
                                               .arg(success)
                                               .arg(failed));
}

// True: handed over or already on the NAS. False: the folder could not be made ready. No value:
// the local file is gone, the pass is outdated, or an object went during a wait.
QCoro::Task<std::optional<bool>> WechatBackupUploader::addUploadFile(UploadItemVModel *record, int pass)
{
    QPointer<WechatBackupUploader> self(this);
    QPointer<UploadItemVModel> item(record);
    QPointer<WechatBackupDataSource> source = m_dataSource;
    // Without its local file the row can never be uploaded, so it is deleted rather than marked
    // failed, which would have it retried at each start.
    if (!checkLocalFileExist(item)) {
        co_await source->updateDataStatus(item, WechatBackupDataStatus::deleted, WechatBackupDataStatus::unUpload);
        co_return std::nullopt;
    }
    if (pass != m_pass)
        co_return std::nullopt;
    // The folder the file goes to is the folder checked.
    const QString folder = item->remoteDir();
    const bool folderReady = co_await checkRemoteCategoryDir(folder);
    if (!self || !item || !source)
        co_return std::nullopt;
    // A stop during the check does not discard its answer: the failure is still filed, and only
    // the next step is dropped.
    if (!folderReady) {
        co_await source->updateDataStatus(item, WechatBackupDataStatus::uploadFailed, WechatBackupDataStatus::unUpload);
        co_return false;
    }
    if (pass != m_pass)
        co_return std::nullopt;
    const bool onNas =
        co_await checkRemoteFileExist(folder, item->fileName(), item->remoteFilePath(), item->getRealFilePath());
    if (!self || !item || !source)
        co_return std::nullopt;
    if (onNas) {
        co_await source->updateDataStatus(item, WechatBackupDataStatus::uploadSuccess,
                                          WechatBackupDataStatus::unUpload);
        co_return true;
    }
    // The last test before the handover. No wait follows it, so a stop cannot come between the
    // test and the upload.
    if (pass != m_pass)
        co_return std::nullopt;
    handOver(item, false);
    co_return true;
}

bool WechatBackupUploader::checkLocalFileExist(UploadItemVModel *item)
{
    // A folder of that name does not count as the file.
    const bool exists = QFileInfo(item->localPath()).isFile();
    if (!exists)
        Log::shared().severe(kWechatUploaderTag, QStringLiteral("local file not exist : ") + item->fileName());
    return exists;
}

QCoro::Task<bool> WechatBackupUploader::checkRemoteCategoryDir(QString folder)
{
    co_return co_await WechatBackupPathUtil::checkDir(m_files, folder, m_work.token());
}

// The strings are taken by value, so the coroutine keeps its own copies across the waits even if
// the record they came from is destroyed.
QCoro::Task<bool> WechatBackupUploader::checkRemoteFileExist(QString folder, QString name, QString remoteFilePath,
                                                             QString localPath)
{
    if (remoteFilePath.isEmpty())
        co_return false;
    const QPointer<CancelToken> token(m_work.token());
    // Held by the frame: the uploader may go while the NAS answers.
    const std::shared_ptr<FileHttpClient> files = m_files;
    const FileExistResponse exists = co_await files->isFileExist(folder, name, token.data());
    // A request that failed counts as not there: the file then goes to the upload instead of being
    // taken for backed up.
    if (!exists.success() || !exists.data.value_or(false))
        co_return false;
    // A file of the same name is this one only when its size and MD5 agree; otherwise it goes to
    // the upload, which leaves the NAS's file as it is and fails the row with the name taken.
    const FileSizeMD5Response stat = co_await files->getFileSizeMD5(folder, name, token.data());
    const QFileInfo local(localPath);
    // Sizes are compared first because the MD5 has to read the whole local file. With 1000 bytes
    // on the NAS and 1200 here the check ends without it.
    if (!stat.success() || !stat.data || !local.isFile() || stat.data->size != local.size())
        co_return false;
    const QString localMd5 = co_await StringUtil::getFileMD5(localPath);
    if (!stat.data->isSameFile(local.size(), localMd5))
        co_return false;
    Log::shared().info(kWechatUploaderTag, QStringLiteral("remote file already exist : ") + remoteFilePath);
    co_return true;
}

// Both callbacks are set before upload() is called, so a report made during that call is not lost.
// They hold a guarded pointer because the record belongs to the store and may outlive this object.
void WechatBackupUploader::handOver(UploadItemVModel *item, bool append)
{
    QPointer<WechatBackupUploader> self(this);
    item->setUpdateCallback([self](UploadItemVModel *changed, UploadFileStatus oldStatus, bool ignore) {
        if (self)
            self->uploadUpdateCallback(changed, oldStatus, ignore);
    });
    item->setErrorHandler([self](UploadItemVModel *failed, UploadError error) {
        if (self)
            self->uploadErrorCallback(failed, error);
    });
    if (m_uploader)
        m_uploader->upload(item, append);
}

void WechatBackupUploader::resumeList(const QList<UploadItemVModel *> &items, const QString &line)
{
    if (items.isEmpty())
        return;
    m_stopped = false;
    Log::shared().info(kWechatUploaderTag, line);
    // The list passed in may be the store's own, and a handover can move records out of it, hence
    // the copy. An error reported during a handover can set m_stopped, which keeps the remaining
    // records from being started.
    for (const QPointer<UploadItemVModel> &item : guardedCopy(items)) {
        if (m_stopped)
            return;
        if (item)
            handOver(item, true);
    }
}

// Leaves m_pass alone, so a pass that is still adding waiting rows goes on beside it.
void WechatBackupUploader::resumeUpload()
{
    if (m_dataSource)
        resumeList(m_dataSource->uploadingList(), QStringLiteral("resume upload"));
}

void WechatBackupUploader::retryFailedUpload()
{
    if (m_dataSource)
        resumeList(m_dataSource->uploadFailedList(), QStringLiteral("retry failed upload"));
}

void WechatBackupUploader::stopUpload(bool suspend)
{
    stopTasks(suspend, nullptr);
}

void WechatBackupUploader::stopTasks(bool suspend, UploadItemVModel *except)
{
    // Both marks are set before the early return below, so the loops end even when there is no
    // store or uploader to stop tasks with.
    m_stopped = true;
    ++m_pass;
    Log::shared().info(kWechatUploaderTag, QStringLiteral("stop upload"));
    if (!m_dataSource || !m_uploader)
        return;
    // Only uploading records have a task to stop. Waiting ones stay where they are and are taken
    // up by the next start.
    for (const QPointer<UploadItemVModel> &item : guardedCopy(m_dataSource->uploadingList())) {
        if (!item || item == except || !m_uploader)
            continue;
        m_uploader->stopUploadTask(item->taskUUID(), suspend ? UploadStatus::pauseNetworkLimited : UploadStatus::pause);
    }
}

void WechatBackupUploader::clear()
{
    // Closes the uploader only; the records are released by the store's own clear().
    if (m_uploader)
        m_uploader->close();
}

void WechatBackupUploader::uploadUpdateCallback(UploadItemVModel *item, std::optional<UploadFileStatus> oldStatus,
                                                std::optional<bool> ignore)
{
    if (!m_dataSource || !item)
        return;
    QPointer<WechatBackupDataSource> source = m_dataSource;
    // Only an explicit false has the row written; a missing value counts like true.
    if (ignore.has_value() && !*ignore)
        m_work.start(source->updateData(item));
    const UploadFileStatus now = item->fileStatus();
    if (oldStatus && now == *oldStatus) {
        // A waiting record's first report shows uploading as both old and new status, so the
        // change is found by looking in the waiting list. Later progress reports no longer find it
        // there and move nothing.
        if (now == UploadFileStatus::uploading && source->unUploadContains(item->taskUUID()))
            m_work.start(
                source->updateDataStatus(item, WechatBackupDataStatus::uploading, WechatBackupDataStatus::unUpload));
        return;
    }
    if (now == UploadFileStatus::uploadSuccess)
        Log::shared().info(kWechatUploaderTag, QStringLiteral("file upload success : ") + item->fileName());
    else if (now == UploadFileStatus::uploadFailed)
        Log::shared().info(kWechatUploaderTag, QStringLiteral("file upload failed : ") + item->fileName());
    // Going from uploading to uploadFailed, for example, moves the record from the uploading to
    // the failed list. Without an old status the list to take it from is unknown, so it stays.
    if (oldStatus)
        m_work.start(source->updateDataStatus(item, dataStatusOf(now), dataStatusOf(*oldStatus)));
}

void WechatBackupUploader::uploadErrorCallback(UploadItemVModel *item, UploadError error)
{
    // A full disk concerns the whole run; other errors concern their own row, whose new status
    // arrives through uploadUpdateCallback().
    if (error != UploadError::noDiskSpace)
        return;
    Log::shared().warning(kWechatUploaderTag, QStringLiteral("upload error : no enough space"));
    // The reporting row is inside its own failure report: it ends failed by that report rather
    // than being cancelled from within it.
    stopTasks(false, item);
    // The alert is modal: shown once the report has returned.
    QPointer<WechatBackupUploader> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Without an installed host no alert is shown, but the no-space callback still runs.
        if (UploadManagerHost *host = UploadManagerHost::installed())
            host->alert(UploadManager::kNoSpaceTitle, UploadManager::noSpaceText());
        if (self->m_noSpaceCallback)
            self->m_noSpaceCallback();
    });
}
