/*
 * Keeps the backup's database rows and their in-memory records in step. initialize() sets the
 * database handle the other methods use, so it has to finish before rows are appended or changed.
 * A listing then adds waiting records, and updateDataStatus() moves a record between the state
 * lists, reports the counts and only then writes or deletes its row where that is needed. The
 * store or a record may go while a query runs, so code that uses them after a wait checks a
 * QPointer first.
 */
#include "wechat_data/internal/manager/wechat_backup_data_source.h"

#include "wechat_data/internal/util/wechat_backup_model_util.h"

#include <core/logger/log.h>
#include <login/repository/login_state.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/upload_table_operation.h>
#include <upload/upload_item_vmodel.h>
#include <upload/upload_status.h>

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

namespace {
const QString kWechatDataSourceTag = QStringLiteral("wechatBackup");
constexpr qint64 kWechatCategory = qint64(UploadCategory::wechatBackup);
}  // namespace

WechatBackupDataSource::WechatBackupDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records,
                                               QObject *parent)
    : QObject(parent), m_login(login), m_records(std::move(records))
{
}

WechatBackupDataSource::~WechatBackupDataSource() = default;

QString WechatBackupDataSource::owner() const
{
    return m_login ? m_login->account().mobile : QString();
}

// A deleted record has no list: -1 makes add() and remove() return at once, so callers need no
// test of their own.
int WechatBackupDataSource::slotOf(WechatBackupDataStatus status)
{
    switch (status) {
        case WechatBackupDataStatus::unUpload:
            return kUnUpload;
        case WechatBackupDataStatus::uploading:
            return kUploading;
        case WechatBackupDataStatus::uploadFailed:
            return kFailed;
        case WechatBackupDataStatus::uploadSuccess:
            return kSuccess;
        case WechatBackupDataStatus::deleted:
            break;
    }
    return -1;
}

void WechatBackupDataSource::add(int slot, UploadItemVModel *item)
{
    // The map is the duplicate test: a task id already filed in this slot is ignored, which keeps
    // list and map at the same length.
    if (slot < 0 || m_maps[slot].contains(item->taskUUID()))
        return;
    m_lists[slot].append(item);
    m_maps[slot].insert(item->taskUUID(), item);
}

void WechatBackupDataSource::remove(int slot, UploadItemVModel *item)
{
    if (slot < 0)
        return;
    m_lists[slot].removeOne(item);
    m_maps[slot].remove(item->taskUUID());
}

// Waiting records have no count of their own. With 2 waiting and 3 uploading the result is total
// 5, uploading 3, success 0 and failed 0.
WechatBackupCounts WechatBackupDataSource::counts() const
{
    return {int(m_lists[kAll].size()), int(m_lists[kUploading].size()), int(m_lists[kSuccess].size()),
            int(m_lists[kFailed].size())};
}

void WechatBackupDataSource::invokeDataChangedCallback()
{
    if (m_dataChangedCallback)
        m_dataChangedCallback(counts());
}

QCoro::Task<> WechatBackupDataSource::initialize()
{
    if (m_initialized)
        co_return;
    QPointer<WechatBackupDataSource> self(this);
    m_database = TransferDatabases::transfer(m_records, m_login ? m_login->signedInMobile() : QString());
    const std::optional<QList<UploadModelData>> rows =
        co_await UploadTableOperation::queryUnFinishedUploadDatasByCategory(m_database, kWechatCategory);
    if (!self)
        co_return;
    // A failed query counts as no rows, so the store still opens, only empty.
    for (const UploadModelData &row : rows.value_or(QList<UploadModelData>())) {
        auto *item = new UploadItemVModel(row, owner(), nullptr, nullptr, this);
        add(kAll, item);
        // A row that was still waiting when the last run ended also lands among the uploading
        // ones, so the next start resumes it instead of checking it as a new file.
        add(item->fileStatus() == UploadFileStatus::uploadFailed ? kFailed : kUploading, item);
    }
    // Set before the report, so a callback that asks isInitialized() already gets true.
    m_initialized = true;
    invokeDataChangedCallback();
    Log::shared().info(kWechatDataSourceTag, QStringLiteral("database query finished,\n totalUnfinishedCount:%1, \n "
                                                            "uploadingCount:%2, \n uploadFailedCount:%3 ")
                                                 .arg(m_lists[kAll].size())
                                                 .arg(m_lists[kUploading].size())
                                                 .arg(m_lists[kFailed].size()));
}

// Path, folder and size must all match: a file that grew from 10 to 12 bytes counts as new. A
// successful record does not match either; finished files are looked up in the database instead.
bool WechatBackupDataSource::holdsUnfinished(const QString &localPath, qint64 size, const QString &remotePath) const
{
    for (const UploadItemVModel *item : m_lists[kAll]) {
        const UploadModelData &row = item->uploadModelData();
        if (row.localPath == localPath && row.remotePath == remotePath && row.fileSize == size &&
            item->fileStatus() != UploadFileStatus::uploadSuccess)
            return true;
    }
    return false;
}

QCoro::Task<bool> WechatBackupDataSource::appendDataFromWXFileList(QList<WXFileEntity> files)
{
    QPointer<WechatBackupDataSource> self(this);
    bool result = true;
    int appended = 0;
    for (WXFileEntity &file : files) {
        if (file.nameRefused()) {
            // Recorded as failed; its name never reaches a path, a token request or a form.
            if (co_await recordRefusedName(file))
                ++appended;
            else
                result = false;
            if (!self)
                co_return false;
            continue;
        }
        const QString path = file.intactPath();
        // The extension with its dot; a name whose only dot leads has none.
        const qsizetype dot = file.name().lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 ? file.name().mid(dot) : QString();
        // "a.jpg_tmp" has the extension ".jpg_tmp" and is left out, while "a_tmp.jpg" has ".jpg"
        // and is kept.
        if (extension.contains(QLatin1String("_tmp")))
            continue;
        const qint64 size = file.realSize();
        // An empty file is passed over without a row and without making the result false, so a
        // later listing can still take it once it has content.
        if (size == 0)
            continue;
        const QString folder = WechatBackupModelUtil::categoryDirOf(file.type());
        const std::optional<QList<UploadModelData>> finished =
            co_await UploadTableOperation::queryFinishedUploadDatas(m_database, kWechatCategory, path);
        if (!self)
            co_return false;
        // Only the first finished row is compared. A new size or folder lets the file through
        // again, and so does a failed query; the uploader's own check on the NAS then finds a file
        // that is already there.
        if (finished && !finished->isEmpty() && finished->first().fileSize == size &&
            finished->first().remotePath == folder)
            continue;
        if (holdsUnfinished(path, size, folder))
            continue;
        const UploadModelCompanion companion = WechatBackupModelUtil::convertToUploadModelCompanion(file, size, folder);
        const qint64 id = co_await UploadTableOperation::insert(m_database, companion);
        if (!self)
            co_return false;
        // A negative id means the insert failed. No record is made for it, since a record without
        // a row could not be updated or deleted later.
        if (id < 0) {
            Log::shared().info(kWechatDataSourceTag,
                               QStringLiteral("insert data to upload table failed : ") + file.name());
            result = false;
            continue;
        }
        // The record gets the id the insert returned, so later updates and deletes reach this very
        // row.
        auto *item = new UploadItemVModel(WechatBackupModelUtil::convertToUploadModelData(companion, id), owner(),
                                          nullptr, nullptr, this);
        add(kAll, item);
        add(kUnUpload, item);
        ++appended;
    }
    Log::shared().info(
        kWechatDataSourceTag,
        QStringLiteral("found total:%1 wechat files , append to upload : %2").arg(files.size()).arg(appended));
    co_return result;
}

QCoro::Task<bool> WechatBackupDataSource::recordRefusedName(WXFileEntity file)
{
    QPointer<WechatBackupDataSource> self(this);
    const QString folder = WechatBackupModelUtil::categoryDirOf(file.type());
    Log::shared().warning(kWechatDataSourceTag,
                          QStringLiteral("refused a listed name that is not one path segment: ") + file.name());
    // Refused rows are stored with size 0, so the lookup uses 0 too. When the same name is listed
    // again, its failed record is found and the answer is true without a second row.
    if (holdsUnfinished(file.intactPath(), 0, folder))
        co_return true;
    UploadModelCompanion companion = WechatBackupModelUtil::convertToUploadModelCompanion(file, 0, folder);
    // The failure goes into the stored row as well, so the next initialize() restores it as failed
    // rather than as uploading.
    companion.status = qint64(UploadStatus::fail);
    companion.failReason = toString(UploadError::fileNameIllegal);
    const qint64 id = co_await UploadTableOperation::insert(m_database, companion);
    if (!self || id < 0)
        co_return false;
    UploadModelData row = WechatBackupModelUtil::convertToUploadModelData(companion, id);
    row.failReason = companion.failReason.value();
    auto *item = new UploadItemVModel(row, owner(), nullptr, nullptr, this);
    add(kAll, item);
    add(kFailed, item);
    co_return true;
}

// Lists and counts change before the first wait, so a reader sees the move while the database is
// still busy. The caller must name the list the record is really in: it is taken out of that one
// only.
QCoro::Task<bool> WechatBackupDataSource::updateDataStatus(UploadItemVModel *item, WechatBackupDataStatus to,
                                                           WechatBackupDataStatus from)
{
    // Nothing to move counts as done, and no counts are reported.
    if (to == from || !item)
        co_return true;
    Log::shared().info(kWechatDataSourceTag,
                       QStringLiteral("update data status from %1 to %2").arg(toString(from), toString(to)));
    remove(slotOf(from), item);
    if (to == WechatBackupDataStatus::deleted) {
        remove(kAll, item);
    } else {
        add(slotOf(to), item);
    }
    invokeDataChangedCallback();
    if (to == WechatBackupDataStatus::deleted) {
        QPointer<UploadItemVModel> guard(item);
        QPointer<WechatBackupDataSource> self(this);
        const bool deleted = co_await deleteData(item);
        // The record is dropped even when deleting its row failed; only the result tells of that.
        // It goes through deleteLater() because callers further up may still hold it, and the
        // parent test makes sure it is still this store's.
        if (guard && self && guard->parent() == self)
            guard->deleteLater();
        co_return deleted;
    }
    if (to == WechatBackupDataStatus::uploadSuccess) {
        // A record that is not finished yet got here without being sent, because its file was
        // found on the NAS. It is given a finish report, so that the row is stored as finished and
        // later listings pass over the file.
        if (item->status() == UploadStatus::finish)
            co_return true;
        UploadReport finished;
        finished.status = UploadStatus::finish;
        item->uploadCallback(finished);
        co_return co_await updateData(item);
    }
    // A move to uploading or failed changes the lists only; the row itself is written by
    // updateData().
    co_return true;
}

QCoro::Task<bool> WechatBackupDataSource::updateData(UploadItemVModel *item)
{
    // Taken before the wait, as the record may be gone when the log line is written.
    const QString name = item->fileName();
    const qint64 written = co_await UploadTableOperation::updateFile(
        m_database, item->uploadModelData(), item->totalSize(), item->localPath(), item->finishTime(),
        item->taskPieces(), qint64(item->status()));
    if (written < 0)
        Log::shared().warning(kWechatDataSourceTag, QStringLiteral("database update data failed : ") + name);
    // An update that matched no row also answers false, but only a negative result is logged as a
    // failure.
    co_return written > 0;
}

QCoro::Task<bool> WechatBackupDataSource::deleteData(UploadItemVModel *item)
{
    const QString name = item->fileName();
    const qint64 deleted = co_await UploadTableOperation::deleteUploadData(m_database, item->uploadModelData());
    if (deleted < 0)
        Log::shared().warning(kWechatDataSourceTag, QStringLiteral("database delete data failed : ") + name);
    co_return deleted > 0;
}

void WechatBackupDataSource::clear()
{
    if (m_initialized)
        TransferDatabases::closeTransfer(m_records);
    m_database = nullptr;
    // Copied first: the lists are emptied before the records are scheduled for deletion, so no
    // list holds a record that is about to go.
    const QList<UploadItemVModel *> items = m_lists[kAll];
    for (int slot = 0; slot < kSlotCount; ++slot) {
        m_lists[slot].clear();
        m_maps[slot].clear();
    }
    for (UploadItemVModel *item : items) item->deleteLater();
    // No last report is sent, and the callback has to be set again before the store is reused.
    m_dataChangedCallback = nullptr;
    m_initialized = false;
}
