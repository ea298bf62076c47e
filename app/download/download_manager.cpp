/*
 * Carries a download from request to engine: the data source of its target stores the file as a
 * row, and startDownloadTask hands the row's view model to the engine once network and permission
 * allow. Single starts, start-all, retry and resume all end in that task, so its checks cover each
 * of them. Coroutines that use the manager or a row after a wait hold it in a QPointer and test it
 * first, since either may be gone by then. The error kept in a view model links interrupting to
 * resuming, because isInterrupted reads it.
 */
#include "download/download_manager.h"

#include <core/logger/file_find_log.h>
#include "download/internal/downloader/downloader_imp.h"
#include <login/local/local_storage.h>
#include <core/logger/log.h>
#include <transfer_base/download_network_util.h>
#include <core/utils/toast_notice.h>
#include <platform/permission/permission_service.h>
#include <platform/platform_os.h>

#include <QDebug>

namespace {

// Shared by all managers in the process. While one is empty its fallback applies: the platform's
// permission service, or a warning in the log instead of the alert.
DownloadManager::PermissionCheck s_permissionCheck;
DownloadManager::AlertPresenter s_alertPresenter;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The platform's answer without any dialog of ours: on iOS only the album needs photo access.
QCoro::Task<bool> platformPermission(std::optional<bool> saveToAlbum)
{
    using platform::Permission;
    using platform::PermissionStatus;
    // Off Android a download that is not for the album needs no permission. On Android both
    // targets ask for storage, so the argument makes no difference there.
    if (!platform::Platform::isAndroid() && !saveToAlbum.value_or(false))
        co_return true;
    const Permission permission = platform::Platform::isAndroid() ? Permission::storage : Permission::photos;
    const PermissionStatus status = co_await platform::PermissionService::instance().request(permission);
    co_return status == PermissionStatus::granted;
}

// Takes a snapshot of a list. Starting or stopping a row can move it between lists or remove it,
// so callers loop over this copy, in which a deleted row reads as null, rather than over the live
// list.
QList<QPointer<DownloadFileViewModel>> guarded(const QList<DownloadFileViewModel *> &list)
{
    QList<QPointer<DownloadFileViewModel>> out;
    out.reserve(list.size());
    for (DownloadFileViewModel *vm : list) out << QPointer<DownloadFileViewModel>(vm);
    return out;
}

}  // namespace

void DownloadManager::setPermissionCheck(PermissionCheck check)
{
    s_permissionCheck = std::move(check);
}

void DownloadManager::setAlertPresenter(AlertPresenter presenter)
{
    s_alertPresenter = std::move(presenter);
}

// The engine is made first because both data sources are given it. Members are initialised in the
// order the header declares them, so moving m_downloader below the sources there would pass them
// an uninitialised pointer.
DownloadManager::DownloadManager(LoginState &login, const std::weak_ptr<TransferDatabases> &records,
                                 SMBStateListener &smb)
    : m_downloader(new DownloaderImp(&login, &smb, this))
    , m_storageDataSource(new DownloadStorageDataSource(&login, records, m_downloader, this))
    , m_albumDataSource(new DownloadAlbumDataSource(&login, records, m_downloader, this))
{
}

DownloadManager::~DownloadManager() = default;

DownloadDataSource *DownloadManager::getDataSource(DownloadType type) const
{
    if (type == DownloadType::album)
        return m_albumDataSource;
    return m_storageDataSource;
}

QCoro::Task<bool> DownloadManager::checkPermission(bool saveToAlbum)
{
    // An installed check receives either true or no value, never false.
    const std::optional<bool> album = saveToAlbum ? std::optional<bool>(true) : std::nullopt;
    if (s_permissionCheck) {
        // The copy lives in the coroutine's frame, so replacing the installed check during the
        // wait does not destroy the callable that is still running.
        const PermissionCheck check = s_permissionCheck;
        const bool granted = co_await check(album);
        co_return granted;
    }
    const bool granted = co_await platformPermission(album);
    co_return granted;
}

// Success means that the row exists and its start was requested, not that the download has begun:
// startDownloadTask can still give up on network or permission. If the manager goes away during a
// wait, the result is dbException. The arguments are taken by value because they must outlive the
// waits.
QCoro::Task<AddDownloadResult> DownloadManager::addDownloadFile(DownloadFileInfo info, bool saveToAlbum, bool uploadAi)
{
    qDebug().noquote() << "----------addDownloadFile";
    if (info.remotePath.isEmpty() || info.fileName.isEmpty())
        co_return AddDownloadResult::failure(AddDownloadError::paramInvalid);
    QPointer<DownloadManager> self(this);
    // The general permission comes first and the album's second, so an album download is asked for
    // twice and either refusal ends it before a row is stored.
    const bool granted = co_await checkPermission(false);
    if (!self)
        co_return AddDownloadResult::failure(AddDownloadError::dbException);
    if (!granted)
        co_return AddDownloadResult::failure(AddDownloadError::permissionError);
    if (saveToAlbum) {
        const bool albumGranted = co_await checkPermission(true);
        if (!self)
            co_return AddDownloadResult::failure(AddDownloadError::dbException);
        if (!albumGranted)
            co_return AddDownloadResult::failure(AddDownloadError::permissionError);
    }
    QPointer<DownloadDataSource> source = getDataSource(saveToAlbum ? DownloadType::album : DownloadType::storage);
    // The source must be initialised before a row is added. It is held in a QPointer because it
    // can disappear during the wait along with the manager.
    co_await source->initialize();
    if (!self || !source)
        co_return AddDownloadResult::failure(AddDownloadError::dbException);
    DownloadFileViewModel *vm = co_await source->addFileData(info.fileName, info.remotePath, info.fileSize);
    if (!self || !vm)
        co_return AddDownloadResult::failure(AddDownloadError::dbException);
    // Must come before startDownload, as startDownloadTask reads the flag when it hands the row to
    // the engine.
    if (uploadAi)
        vm->setUploadAi();
    startDownload(vm);
    // Runs on its own, so the result does not wait for the counter to be stored.
    m_work.start(raiseCounter(saveToAlbum ? kAlbumCountKey : kStorageCountKey));
    co_return AddDownloadResult::ok();
}

// Adds one to a count that already exists, for example 3 becomes 4, and never creates one. The
// second fetch serves only the log.
QCoro::Task<> DownloadManager::raiseCounter(QString key)
{
    const std::optional<qint64> count = co_await LocalStorage::fetchInt(key);
    if (!count) {
        // A batch nobody started: the home page sets the count to 0 first.
        qDebug().noquote() << QStringLiteral("no stored count for ") + key;
        co_return;
    }
    const qint64 raised = *count + 1;
    co_await LocalStorage::saveInt(key, raised);
    const std::optional<qint64> now = co_await LocalStorage::fetchInt(key);
    qDebug().noquote() << QStringLiteral("----------nowDownload") +
                              (now ? QString::number(*now) : QStringLiteral("null"));
}

QCoro::Task<QList<AddDownloadResult>> DownloadManager::addDownloadFiles(QList<DownloadFileInfo> infos, bool saveToAlbum,
                                                                        bool uploadAi)
{
    qDebug().noquote() << "----------addDownloadFiles";
    QPointer<DownloadManager> self(this);
    QList<AddDownloadResult> results;
    for (const DownloadFileInfo &info : infos) {
        // Once the manager is gone the remaining files still get a failure each, so the results
        // keep matching the files by position.
        if (!self) {
            results << AddDownloadResult::failure(AddDownloadError::dbException);
            continue;
        }
        const AddDownloadResult result = co_await addDownloadFile(info, saveToAlbum, uploadAi);
        results << result;
    }
    co_return results;
}

// Returns at once and reports nothing back. A null row is ignored, so loops over guarded lists can
// pass entries whose row has since been deleted.
void DownloadManager::startDownload(DownloadFileViewModel *fileViewModel)
{
    if (fileViewModel)
        m_work.start(startDownloadTask(QPointer<DownloadFileViewModel>(fileViewModel)));
}

// Checks in the order network, permission, status, then hands the row to the engine. Each failed
// check ends the start quietly, apart from the toast that checkNetworkConnected shows.
QCoro::Task<> DownloadManager::startDownloadTask(QPointer<DownloadFileViewModel> vm)
{
    qDebug().noquote() << "----------startDownload";
    QPointer<DownloadManager> self(this);
    const bool connected = co_await checkNetworkConnected();
    if (!self || !vm || !connected)
        co_return;
    fPrint(QStringLiteral("invoke startDownload : ") + boolText(vm->saveToAlbum()));
    // On Android this asks for every row; elsewhere only album rows need it.
    if (platform::Platform::isAndroid() || vm->saveToAlbum()) {
        const bool granted = co_await checkPermission(true);
        if (!self || !vm || !granted)
            co_return;
    }
    // Read only after the waits, because the status may have changed meanwhile. A row that is
    // waiting, downloading or completed is left alone, which is why whole lists can be passed to
    // startDownload unfiltered.
    const DownloadStatus status = vm->downloadStatus();
    if (status != DownloadStatus::ready && status != DownloadStatus::failed && status != DownloadStatus::stopped)
        co_return;
    // Set anew at each start, replacing the previous one. It holds the manager by guard because
    // the row may report an error after the manager is gone.
    vm->setErrorCallback([self](DownloadFileViewModel *model, DownloadError error) {
        if (self)
            self->handleDownloadError(model, error);
    });
    // The view model keeps its first error until it is cleared. Without this, an old
    // networkChanged would remain, and a row the user stops later would count as interrupted and
    // be resumed.
    vm->setError(std::nullopt);
    const DownloadFile &row = vm->downloadFile();
    m_work.start(m_downloader->download(vm->boundDownloadCallback(), vm->fileName(), row.fileSize, row.UUID,
                                        row.remoteFilePath, vm->saveToAlbum(), vm->uploadAi()));
}

void DownloadManager::stopDownload(DownloadFileViewModel *vm)
{
    if (!vm)
        return;
    const DownloadStatus status = vm->downloadStatus();
    // Failed, completed and already stopped rows are skipped. The engine is addressed by the row's
    // UUID, and the view model's status changes only when a report arrives.
    if (status == DownloadStatus::ready || status == DownloadStatus::waiting || status == DownloadStatus::downloading)
        m_downloader->stopDownload(vm->downloadFile().UUID);
}

void DownloadManager::startAllDownloading(DownloadType type)
{
    m_work.start(startAllTask(type));
}

// One row for the album is enough to make the whole list need the permission. Off Android a list
// without such a row passes without asking; on Android it always asks.
QCoro::Task<bool> DownloadManager::checkListPermission(QList<QPointer<DownloadFileViewModel>> list)
{
    bool needCheckPermission = false;
    for (const auto &vm : list) needCheckPermission = needCheckPermission || (vm && vm->saveToAlbum());
    fPrint(QStringLiteral("needCheckPermission : ") + boolText(needCheckPermission));
    if (!platform::Platform::isAndroid() && !needCheckPermission)
        co_return true;
    const bool granted = co_await checkPermission(true);
    co_return granted;
}

QCoro::Task<> DownloadManager::startAllTask(DownloadType type)
{
    fPrint(QStringLiteral("invoke startAllDownloading now"));
    QPointer<DownloadManager> self(this);
    const bool connected = co_await checkNetworkConnected();
    if (!self || !connected)
        co_return;
    // The list is taken after the network check, so it reflects the rows present at that moment.
    // Rows deleted during the permission wait become null and are skipped by startDownload.
    const QList<QPointer<DownloadFileViewModel>> list = guarded(getDataSource(type)->downloadingList());
    if (list.isEmpty())
        co_return;
    const bool granted = co_await checkListPermission(list);
    if (!self || !granted)
        co_return;
    for (const auto &vm : list) startDownload(vm);
}

void DownloadManager::stopAllDownloading(DownloadType type)
{
    const QList<QPointer<DownloadFileViewModel>> list = guarded(getDataSource(type)->downloadingList());
    for (const auto &vm : list) stopDownload(vm);
}

// Unlike startAllTask it does not check the network for the list first; startDownloadTask does so
// for each row. It finishes once the starts are requested, not when the downloads end.
QCoro::Task<> DownloadManager::retryAllFailedDownload(DownloadType type)
{
    fPrint(QStringLiteral("invoke retryAllFailedDownload now"));
    QPointer<DownloadManager> self(this);
    const QList<QPointer<DownloadFileViewModel>> list = guarded(getDataSource(type)->downloadFailedList());
    if (list.isEmpty())
        co_return;
    const bool granted = co_await checkListPermission(list);
    if (!self || !granted)
        co_return;
    for (const auto &vm : list) startDownload(vm);
}

// A file of exactly kLargeFileBytes is not large.
bool DownloadManager::isLarge(const DownloadFileViewModel *vm)
{
    return vm->downloadFile().fileSize > kLargeFileBytes;
}

// Both parts are needed: a stopped row without a network error was stopped by the user, and a row
// that has the error but is not stopped has nothing to resume.
bool DownloadManager::isInterrupted(const DownloadFileViewModel *vm)
{
    const auto error = vm->error();
    return vm->downloadStatus() == DownloadStatus::stopped &&
           (error == DownloadError::networkDisconnected || error == DownloadError::networkChanged);
}

void DownloadManager::interruptLargeFileTasks()
{
    for (DownloadType type : {DownloadType::storage, DownloadType::album}) {
        const QList<QPointer<DownloadFileViewModel>> list = guarded(getDataSource(type)->downloadingList());
        for (const auto &vm : list) {
            if (!vm || vm->fileStatus() != DownloadFileStatus::downloading || !isLarge(vm))
                continue;
            // Marked whatever its state, so a row the user had stopped resumes with the rest.
            vm->setError(DownloadError::networkChanged);
            // The mark is set before the stop, so an error in the stop's report cannot take its
            // place. For a row already stopped this call does nothing and only the mark counts.
            stopDownload(vm);
        }
    }
}

// Resumes small files as well as large ones, since isInterrupted looks at status and error but not
// at size. Rows the user stopped without such an error stay stopped.
void DownloadManager::resumeAllInterruptTasks()
{
    for (DownloadType type : {DownloadType::storage, DownloadType::album}) {
        const QList<QPointer<DownloadFileViewModel>> list = guarded(getDataSource(type)->downloadingList());
        for (const auto &vm : list) {
            if (vm && isInterrupted(vm))
                startDownload(vm);
        }
    }
}

QList<bool> DownloadManager::hasInterruptTask(DownloadType type) const
{
    bool interrupted = false;
    for (const DownloadFileViewModel *vm : getDataSource(type)->downloadingList()) {
        if (!isInterrupted(vm))
            continue;
        // A large interrupted row settles both answers, so the search ends there. A small one sets
        // only the first and the loop goes on: small then large gives {true, true}, small alone
        // {true, false}.
        if (isLarge(vm))
            return {true, true};
        interrupted = true;
    }
    return {interrupted, false};
}

QList<bool> DownloadManager::hasInterruptDownloadToStorageTask() const
{
    return hasInterruptTask(DownloadType::storage);
}

QList<bool> DownloadManager::hasInterruptDownloadToAlbumTask() const
{
    return hasInterruptTask(DownloadType::album);
}

// Ready and waiting rows count too, not just running ones; stopped rows do not.
bool DownloadManager::hasLargeFileTasks(DownloadType type) const
{
    for (const DownloadFileViewModel *vm : getDataSource(type)->downloadingList()) {
        if (vm->fileStatus() == DownloadFileStatus::downloading && vm->downloadStatus() != DownloadStatus::stopped &&
            isLarge(vm))
            return true;
    }
    return false;
}

QCoro::Task<bool> DownloadManager::checkNetworkConnected()
{
    const NetworkStatus status = co_await DownloadNetworkUtil::checkNetworkStatus();
    if (status == NetworkStatus::None) {
        ToastNotice::show(QStringLiteral("网络连接失败，无法下载"));
        co_return false;
    }
    co_return true;
}

void DownloadManager::handleDownloadError(DownloadFileViewModel *, DownloadError error)
{
    // Other errors raise no alert here; they remain readable through the view model's error().
    if (error != DownloadError::noDiskSpace)
        return;
    const QString title = QStringLiteral("手机存储空间不足");
    const QString text = QStringLiteral("您的手机空间不足，无法再继续下载未完成文件");
    const QString button = QStringLiteral("知道了");
    if (s_alertPresenter)
        s_alertPresenter(title, text, button);
    else
        Log::shared().warning(QStringLiteral("download"), title + QStringLiteral(": ") + text);
}

QCoro::Task<> DownloadManager::deleteAllSelectedData(DownloadType type)
{
    QPointer<DownloadDataSource> source = getDataSource(type);
    const QString key = type == DownloadType::album ? kAlbumCountKey : kStorageCountKey;
    if (source->hasDownloadingData()) {
        const std::optional<qint64> count = co_await LocalStorage::fetchInt(key);
        const qint64 lowered = count && *count > 1 ? *count - 1 : 1;
        if (count)
            co_await LocalStorage::saveInt(key, lowered);
        else if (type == DownloadType::album)
            co_await LocalStorage::saveInt(key, 0);
    } else {
        // Stores 0 rather than removing the count, because raiseCounter only raises a count that
        // exists: the next added file then makes it 1.
        co_await LocalStorage::saveInt(key, 0);
    }
    // The source can be deleted while the count is being stored, so it is tested again before its
    // rows are deleted.
    if (!source)
        co_return;
    co_await source->deleteAllSelectedData();
}

// The engine is told to stop before either data source is emptied.
void DownloadManager::close()
{
    m_downloader->stopAllTasks();
    m_storageDataSource->clear();
    m_albumDataSource->clear();
}
