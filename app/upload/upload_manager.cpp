/*
 * Decides when rows of the upload list go to the uploader and when they are stopped; the list and
 * the transfer of bytes live in other classes. A new file is stored as a row, checked for
 * permission and network, and then queued, while resumed rows skip the storing and are queued with
 * append set. Walks over the list first copy task ids or guarded pointers, because queueing and
 * stopping can change it. Coroutines that use the manager after a wait test a QPointer to it
 * first. Once close() has set m_closed, the starting and resuming paths return without queueing.
 */
#include "upload/upload_manager.h"

#include "upload/upload_data_source.h"
#include "upload/upload_item_vmodel.h"
#include "upload/upload_manager_host.h"
#include "upload/uploader_impl.h"
#include "upload/uploader_task.h"

#include <core/config/config.h>
#include <core/file_types/file_types.h>
#include <core/logger/log.h>
#include <core/utils/toast_notice.h>
#include <login/local/local_storage.h>
#include <login/repository/login_state.h>
#include <platform/connectivity.h>
#include <platform/platform_os.h>

#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

namespace {
const QString kUploadManagerTag = QStringLiteral("upload");
// Not owned and never deleted here. Null stands for no host: permission requests are then granted
// and the full-storage alert is skipped.
UploadManagerHost *s_host = nullptr;

// The kind comes from the text after the last dot, so "a.b.jpg" is looked up as "jpg" and a name
// without a dot is looked up with no suffix. The result is never empty here; it is optional only
// to match what askPermission takes.
std::optional<UploadManagerHost::FileKind> kindOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name that ends in a dot gives an empty suffix, not an absent one: in "clip." the dot is at
    // 4 and mid(5) is empty.
    const std::optional<QString> suffix = dot < 0 ? std::nullopt : std::optional<QString>(fileName.mid(dot + 1));
    switch (FileTypes::getFileType(suffix).type) {
        case MediaType::video:
            return UploadManagerHost::FileKind::video;
        case MediaType::image:
            return UploadManagerHost::FileKind::image;
        case MediaType::audio:
            return UploadManagerHost::FileKind::audio;
        default:
            return UploadManagerHost::FileKind::any;
    }
}

// Answers true at once when no host is installed. Otherwise the caller stays suspended until the
// host answers, so whatever it held before the call must be checked again afterwards.
QCoro::Task<bool> askPermission(std::optional<UploadManagerHost::FileKind> kind)
{
    UploadManagerHost *host = s_host;
    if (!host)
        co_return true;
    const bool granted = co_await host->checkUploadPermission(kind);
    co_return granted;
}

// Walks copies: queueing or stopping a row can move it between the lists being walked.
QList<QPointer<UploadItemVModel>> guarded(const QList<UploadItemVModel *> &items)
{
    // Each entry turns null when its row is deleted, so callers test it right before use.
    QList<QPointer<UploadItemVModel>> copy;
    copy.reserve(items.size());
    for (UploadItemVModel *item : items) copy.append(item);
    return copy;
}

// Either network pause counts, but a wechatBackup row does not, whatever its status. Both
// hasInterruptTasks and resumeAllInterruptTasks use this test, so the rows reported are chosen the
// same way as the rows resumed.
bool isNetworkPaused(const UploadDataSource::UploadingRow &row)
{
    return (row.status == UploadStatus::pauseNetworkLimited || row.status == UploadStatus::pauseNetworkNone) &&
           row.row->category != int(UploadCategory::wechatBackup);
}

// A row of the in-progress section as a walk keeps it: the list may change while it acts.
struct Pending
{
    QString taskId;
    QString fileName;
};

// Returns the matching rows in the order the source visits them. An empty take keeps every row,
// which is what callers passing {} rely on.
QList<Pending> uploadingRows(const UploadDataSource &source,
                             const std::function<bool(const UploadDataSource::UploadingRow &)> &take)
{
    QList<Pending> rows;
    source.forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        // A row can exist as a record alone, with no item yet; its task id then comes from the
        // record id.
        if (!take || take(row))
            rows.append({row.item ? row.item->taskUUID() : source.taskIdOf(row.row->id), row.row->fileName});
    });
    return rows;
}
}  // namespace

const QString UploadManager::kNoSpaceTitle = QStringLiteral("存储空间不足");

// Replaces the previous host without deleting it; null goes back to running without one.
void UploadManagerHost::install(UploadManagerHost *host)
{
    s_host = host;
}

UploadManagerHost *UploadManagerHost::installed()
{
    return s_host;
}

// The source is a QObject child, so it is deleted with the manager. The start error handler is set
// before initialize() begins, so it is in place by the time the loaded rows are resumed.
UploadManager::UploadManager(LoginState &login, std::weak_ptr<TransferDatabases> records, UploaderImpl &uploader,
                             Options options)
    : m_login(&login)
    , m_uploader(&uploader)
    , m_source(new UploadDataSource(&login, std::move(records), &uploader, this))
    , m_options(options)
{
    // A row queued as a record gets the handler when its task starts.
    m_source->setStartErrorHandler([this](UploadItemVModel *row, UploadError error) { handleUploadError(row, error); });
    // The callback reaches the manager through a guard and does nothing if the manager has gone by
    // the time it is called.
    QPointer<UploadManager> self(this);
    m_work.start(m_source->initialize([self] {
        if (self)
            self->resumeExitedUploadTasks();
    }));
}

UploadManager::~UploadManager() = default;

// Runs when the source has loaded, and again from its own timer while the account is unknown. Each
// run collects the rows afresh, so changes made during the wait are respected. Paused and failed
// rows are not picked up.
void UploadManager::resumeExitedUploadTasks()
{
    if (m_closed)
        return;
    // A row left in its check after the last piece is checked again: no task would move it.
    const QList<Pending> rows = uploadingRows(*m_source, [](const UploadDataSource::UploadingRow &row) {
        return row.status == UploadStatus::uploading || row.status == UploadStatus::waiting ||
               row.status == UploadStatus::upload_finish;
    });
    QStringList ids;
    for (const Pending &row : rows) ids << row.taskId;
    // Row ids of tasks carry the account: queue nothing before the login store knows it.
    if (!m_login)
        return;
    // An empty mobile means the account is not known yet, so the whole method is scheduled again
    // after identityRetryMs, 1000 ms by default. There is no limit on attempts; the loop ends when
    // the mobile appears, the login object goes away or the manager closes. With this as the
    // timer's context, deleting the manager drops a pending retry.
    if (m_login->account().mobile.isEmpty()) {
        QTimer::singleShot(m_options.identityRetryMs, this, [this] { resumeExitedUploadTasks(); });
        return;
    }
    if (platform::Connectivity::instance().current() == platform::NetworkType::none) {
        // Nothing can be sent or checked now: the rows wait for the network as a lost network
        // leaves them, and its return resumes them.
        UploadReport report;
        report.status = UploadStatus::pauseNetworkNone;
        for (const QString &id : std::as_const(ids)) m_source->reportQueued(id, report);
    }
    // While the device is still offline, resumeRows stops at its own network check, after the
    // toast, and queues nothing.
    resumeRows(ids);
    Log::shared().info(kUploadManagerTag, QStringLiteral("恢复正在上传的任务 %1").arg(rows.size()));
}

// A successful result means the row is stored and listed, not that its upload has begun or
// finished. An empty pick gives an empty list, and a failed insert gives one default result per
// file. If the manager is deleted or closed between slices, the caller gets results only for the
// rows listed so far.
QCoro::Task<QList<UploadTaskResult>> UploadManager::addUploadFiles(QList<UploadFileInfo> files)
{
    QPointer<UploadManager> self(this);
    QList<UploadTaskResult> results;
    if (files.isEmpty())
        co_return results;
    m_work.start(m_source->initialize());
    // The counter restarts with the first row of an empty in-progress list.
    const bool wasEmpty = !m_source->hasUploadingData();
    // One transaction off the UI thread for the whole pick.
    QCoro::Task<QList<UploadModelData>> inserting = m_source->insertRows(files);
    const QList<UploadModelData> rows = co_await std::move(inserting);
    if (!self)
        co_return results;
    // No rows back means the insert failed; the caller still gets as many results as it passed
    // files.
    if (rows.isEmpty()) {
        for (const UploadFileInfo &file : std::as_const(files)) {
            Log::shared().warning(kUploadManagerTag, QStringLiteral("插入数据库失败 ") + file.fileName);
            results.append(UploadTaskResult());
        }
        co_return results;
    }
    // One write of the counter for the pick, synced to the disk off this thread: the preferences
    // file is rewritten whole per save.
    const QString key = UploadDataSource::kUploadCountKey;
    QCoro::Task<std::optional<qint64>> reading = LocalStorage::fetchInt(key);
    const std::optional<qint64> stored = co_await std::move(reading);
    if (!self)
        co_return results;
    // Three picked rows on an empty list make the count 3, whatever was stored. On a list with
    // rows and a stored 5 they make it 8. With rows in the list but no stored value, count stays
    // empty and nothing is written.
    std::optional<qint64> count;
    if (wasEmpty)
        count = rows.size();
    else if (stored)
        count = *stored + rows.size();
    // An unchanged count is not saved, for example three rows on an empty list when 3 is already
    // stored.
    if (count && count != stored)
        m_work.start(LocalStorage::saveIntLater(key, *count));
    // Rows are listed and started in pick order, a slice per turn of the event loop, so the first
    // upload runs while the rest are listed and the UI thread never stalls for the whole pick.
    QElapsedTimer slice;
    slice.start();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The first row never waits. After it, once a slice has used queueSliceMs, 8 ms by
        // default, the loop yields before listing the next row.
        if (i > 0 && slice.elapsed() >= m_options.queueSliceMs) {
            // Announced before yielding, so listeners can show the rows listed so far while the
            // loop waits.
            emit m_source->changed();
            // A sleep of zero still goes through the event loop, so the manager can be closed or
            // deleted here; hence the check that follows.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || m_closed)
                co_return results;
            slice.restart();
        }
        const QString taskId = m_source->addRow(rows.at(i));
        // One index serves both lists, so insertRows must return rows in the order of files. The
        // starter is noted before the row starts, so stopStartedBy can find the row from then on.
        if (!files.at(i).starter.isEmpty())
            m_starters.insert(taskId, files.at(i).starter);
        UploadTaskResult result;
        result.success = true;
        result.taskId = taskId;
        results.append(result);
        // Runs as its own task, so a permission request that is still open does not hold up the
        // listing of the rows after it.
        m_work.start(startRow(taskId, rows.at(i).fileName));
    }
    emit m_source->changed();
    co_return results;
}

// Success here means the row was stored; the caller passes the returned item to startUpload to run
// it. A failed insert, or a manager deleted during it, returns the default result.
QCoro::Task<UploadTaskResult> UploadManager::addUploadFile(UploadFileInfo file)
{
    QPointer<UploadManager> self(this);
    m_work.start(m_source->initialize());
    // The counter restarts with the first row of an empty in-progress list.
    const bool wasEmpty = !m_source->hasUploadingData();
    QCoro::Task<UploadItemVModel *> appending = m_source->appendData(file.assetId, int(file.category), file.fileName,
                                                                     file.localPath, file.fileSize, file.remotePath);
    UploadItemVModel *created = co_await std::move(appending);
    UploadTaskResult result;
    if (!self)
        co_return result;
    if (!created) {
        Log::shared().warning(kUploadManagerTag, QStringLiteral("插入数据库失败 ") + file.fileName);
        co_return result;
    }
    result.success = true;
    result.taskId = created->taskUUID();
    result.item = created;
    if (!file.starter.isEmpty())
        m_starters.insert(created->taskUUID(), file.starter);
    const QString key = UploadDataSource::kUploadCountKey;
    QCoro::Task<std::optional<qint64>> reading = LocalStorage::fetchInt(key);
    const std::optional<qint64> stored = co_await std::move(reading);
    if (!self)
        co_return result;
    if (wasEmpty) {
        // Each save rewrites and syncs the preferences file on this thread, ahead of the upload's
        // start: a count that is already 1 is left as it is.
        if (stored != 1)
            m_work.start(LocalStorage::saveInt(key, 1));
        co_return result;
    }
    // A stored 7 becomes 8, and a missing count stays missing. This save is awaited, so the caller
    // resumes only after it.
    if (stored) {
        QCoro::Task<bool> saving = LocalStorage::saveInt(key, *stored + 1);
        co_await std::move(saving);
    }
    co_return result;
}

// Permission is asked before the network check, so the offline toast is not shown for a refused
// upload. The row is tested again after the wait because it may have been deleted while the
// request was open.
QCoro::Task<> UploadManager::startUpload(QPointer<UploadItemVModel> item)
{
    QPointer<UploadManager> self(this);
    if (!item)
        co_return;
    QCoro::Task<bool> asking = askPermission(kindOf(item->fileName()));
    const bool allowed = co_await std::move(asking);
    if (!self || !item || !allowed || m_closed)
        co_return;
    if (!networkConnected())
        co_return;
    Log::shared().info(kUploadManagerTag, QStringLiteral("开始上传 ") + item->fileName());
    queue(item, false);
}

// Works from the task id and name alone, so a row that is still only a record can be started. Both
// are taken by value because the coroutine uses them after its wait, when the caller's strings may
// be gone.
QCoro::Task<> UploadManager::startRow(QString taskId, QString fileName)
{
    QPointer<UploadManager> self(this);
    QCoro::Task<bool> asking = askPermission(kindOf(fileName));
    const bool allowed = co_await std::move(asking);
    if (!self || !allowed || m_closed)
        co_return;
    if (!networkConnected())
        co_return;
    Log::shared().info(kUploadManagerTag, QStringLiteral("开始上传 ") + fileName);
    queueRow(taskId, false);
}

// Does not check m_closed or the network itself; each caller must do so first. It does nothing
// once the uploader has gone.
void UploadManager::queueRow(const QString &taskId, bool append)
{
    QPointer<UploadManager> self(this);
    if (!m_uploader)
        return;
    // The uploader may outlive the manager, so the handler holds a guard and returns false when
    // the manager has gone. Otherwise it starts deleting just the row whose source is missing and
    // returns true.
    m_uploader->setSourceMissingHandler([self](QPointer<UploadItemVModel> row) {
        if (!self)
            return false;
        self->m_work.start(self->uploadDataSource().deleteData(row));
        return true;
    });
    m_uploader->upload(m_source, taskId, append);
}

void UploadManager::resumeRow(const QString &taskId, const QString &fileName)
{
    if (m_closed || !networkConnected())
        return;
    Log::shared().info(kUploadManagerTag, QStringLiteral("恢复上传 ") + fileName);
    queueRow(taskId, true);
}

// One network check covers the whole list, so being offline shows a single toast however many rows
// are passed.
void UploadManager::resumeRows(const QStringList &taskIds)
{
    if (taskIds.isEmpty() || m_closed)
        return;
    if (!networkConnected())
        return;
    Log::shared().info(kUploadManagerTag, QStringLiteral("开始 %1").arg(taskIds.size()));
    for (const QString &taskId : taskIds) queueRow(taskId, true);
}

// The item must not be null, since it is used before anything is tested; callers check it. As in
// queueRow, the closed and network checks belong to the caller.
void UploadManager::queue(UploadItemVModel *item, bool append)
{
    QPointer<UploadManager> self(this);
    // The manager owns the list that owns the row, so the row cannot outlive it; a bare pointer
    // fits in the handler itself, where a guard would take a heap block per queued row.
    item->setErrorHandler([this](UploadItemVModel *row, UploadError error) { handleUploadError(row, error); });
    if (!m_uploader)
        return;
    UploaderImpl &uploader = *m_uploader;
    // Only the row whose copy is missing goes: deleting the list's selection instead would take
    // the rows the user had chosen on the list page with it.
    uploader.setSourceMissingHandler([self](QPointer<UploadItemVModel> row) {
        if (!self)
            return false;
        self->m_work.start(self->uploadDataSource().deleteData(row));
        return true;
    });
    uploader.upload(item, append);
}

void UploadManager::stopTask(const QString &taskId, UploadStatus status)
{
    if (m_uploader)
        m_uploader->stopUploadTask(taskId, status);
}

void UploadManager::stopUpload(UploadItemVModel *item, UploadStatus pauseStatus)
{
    Log::shared().info(kUploadManagerTag, QStringLiteral("停止上传 ") + item->fileName());
    stopTask(item->taskUUID(), pauseStatus);
}

// Each matching entry is forgotten whether or not its row was still uploading, so a second call
// with the same starter finds nothing unless rows were added in between. An empty starter matches
// nothing, because rows added without one are not recorded.
void UploadManager::stopStartedBy(const QString &starter)
{
    if (starter.isEmpty())
        return;
    for (auto it = m_starters.begin(); it != m_starters.end();) {
        if (it.value() != starter) {
            ++it;
            continue;
        }
        if (m_source->isUploading(it.key())) {
            // Task ids carry the account, so only the part after the last underscore is logged:
            // "x_y_12" appears as "row 12".
            Log::shared().info(kUploadManagerTag,
                               QStringLiteral("停止上传 row %1").arg(it.key().section(QLatin1Char('_'), -1)));
            stopTask(it.key(), UploadStatus::pause);
        }
        // erase returns the next entry, which is why the iterator is advanced by hand only for
        // entries that are kept.
        it = m_starters.erase(it);
    }
}

void UploadManager::resumeTask(UploadItemVModel *item)
{
    if (!item || m_closed || !networkConnected())
        return;
    Log::shared().info(kUploadManagerTag, QStringLiteral("恢复上传 ") + item->fileName());
    queue(item, true);
}

// Rows that vanish during the walk are skipped, since queueing one row can affect those after it.
void UploadManager::resumeTasks(const QList<UploadItemVModel *> &items)
{
    if (items.isEmpty() || m_closed)
        return;
    if (!networkConnected())
        return;
    Log::shared().info(kUploadManagerTag, QStringLiteral("开始 %1").arg(items.size()));
    for (const QPointer<UploadItemVModel> &item : guarded(items)) {
        if (item)
            queue(item, true);
    }
}

// Asks at most once for the whole list. Android is asked with no particular kind. Elsewhere one
// request of kind image covers both images and videos, and a list with neither, such as audio
// only, is allowed without asking.
QCoro::Task<bool> UploadManager::checkPermissionFor(QStringList fileNames)
{
    if (platform::Platform::isAndroid()) {
        QCoro::Task<bool> asking = askPermission(std::nullopt);
        const bool granted = co_await std::move(asking);
        co_return granted;
    }
    bool media = false;
    for (const QString &fileName : std::as_const(fileNames)) {
        const auto kind = kindOf(fileName);
        media |= kind == UploadManagerHost::FileKind::video || kind == UploadManagerHost::FileKind::image;
    }
    if (!media)
        co_return true;
    QCoro::Task<bool> asking = askPermission(UploadManagerHost::FileKind::image);
    const bool granted = co_await std::move(asking);
    co_return granted;
}

// Takes every row of the in-progress section, including those the user paused. The rows are kept
// as ids and names, so nothing points into the list while the permission request is open.
QCoro::Task<> UploadManager::startAllUploading()
{
    QPointer<UploadManager> self(this);
    if (!networkConnected())
        co_return;
    const QList<Pending> rows = uploadingRows(*m_source, {});
    Log::shared().info(kUploadManagerTag, QStringLiteral("全部开始 %1 个任务").arg(rows.size()));
    if (rows.isEmpty())
        co_return;
    QStringList names;
    for (const Pending &row : rows) names << row.fileName;
    QCoro::Task<bool> checking = checkPermissionFor(names);
    const bool allowed = co_await std::move(checking);
    if (!self || !allowed || m_closed)
        co_return;
    for (const Pending &row : rows) queueRow(row.taskId, true);
}

void UploadManager::stopAllUploading()
{
    const QList<Pending> rows = uploadingRows(*m_source, {});
    Log::shared().info(kUploadManagerTag, QStringLiteral("全部暂停 %1 个任务").arg(rows.size()));
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        // Asked again right before each stop, because stopping an earlier row may already have
        // changed this one.
        if (!m_source->isUploading(it->taskId))
            continue;
        Log::shared().info(kUploadManagerTag, QStringLiteral("停止上传 ") + it->fileName);
        stopTask(it->taskId, UploadStatus::pause);
    }
}

// Works on the failed list, not the in-progress section. The guarded pointers are kept across the
// permission wait, so rows deleted meanwhile are skipped. The closed and network checks are made
// per row in resumeTask.
QCoro::Task<> UploadManager::retryAllFailedUpload()
{
    QPointer<UploadManager> self(this);
    const QList<QPointer<UploadItemVModel>> rows = guarded(m_source->uploadFailedList());
    Log::shared().info(kUploadManagerTag, QStringLiteral("全部重试 %1 个任务").arg(rows.size()));
    if (rows.isEmpty())
        co_return;
    QStringList names;
    for (const QPointer<UploadItemVModel> &item : rows)
        if (item)
            names << item->fileName();
    QCoro::Task<bool> checking = checkPermissionFor(names);
    const bool allowed = co_await std::move(checking);
    if (!self || !allowed)
        co_return;
    for (const QPointer<UploadItemVModel> &item : rows) {
        if (item)
            resumeTask(item);
    }
}

// The second flag looks only at network-paused rows. One such row of exactly 1,000,000,000 bytes
// gives {true, false}; one byte more gives {true, true}.
std::array<bool, 2> UploadManager::hasInterruptTasks() const
{
    bool found = false;
    bool large = false;
    m_source->forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        if (!isNetworkPaused(row))
            return;
        large |= row.totalSize > kLargeInterruptSize;
        found = true;
    });
    return {found, large};
}

void UploadManager::resumeAllInterruptTasks()
{
    Log::shared().info(kUploadManagerTag, QStringLiteral("恢复所有任务"));
    for (const Pending &row : uploadingRows(*m_source, isNetworkPaused)) resumeRow(row.taskId, row.fileName);
}

// Narrower than resumeAllInterruptTasks: rows paused because there was no network at all stay
// paused.
void UploadManager::resumeUploadingTasksForLimitedNetwork()
{
    Log::shared().info(kUploadManagerTag, QStringLiteral("恢复因网络原因暂停的任务"));
    const QList<Pending> rows = uploadingRows(*m_source, [](const UploadDataSource::UploadingRow &row) {
        return row.status == UploadStatus::pauseNetworkLimited &&
               row.row->category != int(UploadCategory::wechatBackup);
    });
    for (const Pending &row : rows) resumeRow(row.taskId, row.fileName);
}

// A row of exactly 1 GiB keeps running; only larger ones are stopped. The category is not
// considered here, whereas the resume filters leave wechatBackup rows out.
void UploadManager::pauseUploadingTasksForLimitedNetwork()
{
    Log::shared().info(kUploadManagerTag, QStringLiteral("因网络原因暂停所有任务"));
    const QList<Pending> rows = uploadingRows(
        *m_source, [](const UploadDataSource::UploadingRow &row) { return row.totalSize > kLimitedNetworkSize; });
    for (const Pending &row : rows) {
        if (!m_source->isUploading(row.taskId))
            continue;
        // The cause is set before the stop, so it is already on the row when its status changes.
        m_source->setRowError(row.taskId, UploadError::networkChanged);
        Log::shared().info(kUploadManagerTag, QStringLiteral("停止上传 ") + row.fileName);
        stopTask(row.taskId, UploadStatus::pauseNetworkLimited);
    }
}

// Rows the user paused are left out, but rows paused for the network still count, as does any
// other status in the section.
bool UploadManager::has1GSizeUploadingTasks() const
{
    bool found = false;
    m_source->forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        found |= row.status != UploadStatus::pause && row.totalSize > kLimitedNetworkSize;
    });
    if (found)
        Log::shared().info(kUploadManagerTag, QStringLiteral("有超过 1G 的任务"));
    return found;
}

QString UploadManager::noSpaceText()
{
    return QStringLiteral("您的存储空间不足，无法再继续备份文件，您可以拨打Corvane服务电话") + Config::openNasTel() +
           QStringLiteral("扩大容量");
}

// Acts on noDiskSpace alone and ignores the other errors. A null item is accepted.
void UploadManager::handleUploadError(UploadItemVModel *item, UploadError error)
{
    if (error != UploadError::noDiskSpace)
        return;
    Log::shared().warning(kUploadManagerTag, QStringLiteral("存储空间不足"));
    // Every other row pauses now, before the queue can start one into a full NAS. The reporting
    // row is inside its own failure report: it ends failed with its cause rather than being
    // cancelled from within that report.
    const QString reporting = item ? item->taskUUID() : QString();
    const QList<Pending> rows = uploadingRows(*m_source, {});
    Log::shared().info(kUploadManagerTag, QStringLiteral("全部暂停 %1 个任务").arg(rows.size()));
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (it->taskId == reporting || !m_source->isUploading(it->taskId))
            continue;
        Log::shared().info(kUploadManagerTag, QStringLiteral("停止上传 ") + it->fileName);
        stopTask(it->taskId, UploadStatus::pause);
    }
    // The alert is modal: shown once the report has returned.
    QTimer::singleShot(0, this, [this] {
        if (m_closed)
            return;
        emit noDiskSpaceReported();
        if (UploadManagerHost *host = s_host)
            host->alert(kNoSpaceTitle, noSpaceText());
    });
}

QCoro::Task<> UploadManager::deleteAllSelectedData()
{
    QCoro::Task<> deleting = m_source->deleteAllSelectedData();
    co_await std::move(deleting);
}

void UploadManager::registerUploadListener(UploadDataSourceCallback *listener)
{
    m_source->registerUploadListener(listener);
}

void UploadManager::unRegisterUploadListener(UploadDataSourceCallback *listener)
{
    m_source->unRegisterUploadListener(listener);
}

QString UploadManager::getCacheDirPath()
{
    return UploaderTask::assetCacheDirPath();
}

// Adds up file lengths, hidden files and subfolders included, symbolic links not: files of 300 and
// 500 bytes give 800. Other platforms and a missing folder give 0. Nothing is awaited, so the walk
// runs in one go on the calling thread.
QCoro::Task<qint64> UploadManager::cacheSize()
{
    if (!platform::Platform::isIOS())
        co_return 0;
    const QString path = getCacheDirPath();
    if (!QFileInfo(path).isDir())
        co_return 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    co_return total;
}

// Removes the folder itself along with its contents. A failure is only logged, and some files may
// already be gone by then.
QCoro::Task<> UploadManager::clearCache()
{
    if (!platform::Platform::isIOS())
        co_return;
    QDir dir(getCacheDirPath());
    if (!dir.exists())
        co_return;
    if (!dir.removeRecursively())
        Log::shared().warning(kUploadManagerTag, QStringLiteral("upload cache get exception when delete cache"));
}

// Not a plain query: a false answer also shows the toast, so callers return quietly without a
// message of their own.
bool UploadManager::networkConnected()
{
    if (platform::Connectivity::instance().current() != platform::NetworkType::none)
        return true;
    Log::shared().warning(kUploadManagerTag, QStringLiteral("网络连接失败，无法上传"));
    ToastNotice::show(QStringLiteral("网络连接失败，无法上传"));
    return false;
}

QCoro::Task<bool> UploadManager::checkNetworkConnected()
{
    co_return networkConnected();
}

// The flag is set first, so retries, slices and permission waits that wake up later see it and
// stop. It is never reset, so a closed manager cannot be used again.
void UploadManager::close()
{
    Log::shared().info(kUploadManagerTag, QStringLiteral("upload manager close"));
    m_closed = true;
    // The rows stop moving before the list is dropped.
    if (m_uploader)
        m_uploader->close();
    m_source->clear();
}
