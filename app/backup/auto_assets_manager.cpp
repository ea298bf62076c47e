/*
 * Keeps an automatic photo backup going by comparing the photo library, the asset records and the
 * NAS folder, then handing photos still to be sent to the upload list in batches. start() leads to
 * a pass, which asks for permission, checks the folder, syncs the records with the NAS and the
 * library, and dispatches. Outcomes come back through the upload listener, update the records and
 * bring on the next batch. Any co_await may resume in a manager that is destroyed, closed or
 * without its data source, hence the repeated checks of self, m_closed and m_dataSource.
 */
#include "backup/auto_assets_manager.h"

#include "backup/back_up_vmodel.h"

#include <core/logger/log.h>
#include <platform/permission/permission_service.h>
#include <platform/photo_library.h>
#include <protocol/http/file_http_client.h>
#include <upload/upload_data_source.h>
#include <upload/upload_item_vmodel.h>
#include <upload/upload_manager.h>

#include <QCoroFuture>
#include <QCoroTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

namespace {

const QString kAutoAssetsManagerTag = QStringLiteral("autobackup");

// One alert for the whole process, shared by every manager. It may be empty, so it is tested
// before the call: calling an empty std::function throws.
std::function<void()> s_permissionAlert;

void info(const QString &text)
{
    Log::shared().info(kAutoAssetsManagerTag, text);
}

UploadAssetFile fromPhoto(const platform::PhotoAsset &asset)
{
    UploadAssetFile file;
    file.assetId = asset.id;
    file.fileName = asset.title;
    file.localPath = asset.relativePath;
    file.fileType = asset.type;
    file.assetCreateTime = asset.createTime;
    file.assetModifyedTime = asset.modifyTime;
    file.status = UploadAssetFileStatus::idle;
    file.fileSize = asset.size;
    return file;
}

// The first upload row of the asset in a list; nullptr when there is none.
UploadItemVModel *rowOf(const QList<UploadItemVModel *> &rows, const QString &assetId)
{
    for (UploadItemVModel *item : rows)
        if (item->isAsset() && item->assetId() == assetId)
            return item;
    return nullptr;
}

// "IMG_1(2).jpg" -> "IMG_1.jpg"; other names as they are.
QString baseName(const QString &name)
{
    // The first group is greedy, so only the last number goes: "a(1)(2).jpg" gives "a(1).jpg". The
    // suffix may hold one dot only and may be absent, which matches what freeName() builds:
    // "a.tar(1).gz" gives "a.tar.gz" again.
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\((\\d+)\\)(\\.[^.]*)?$"));
    const QRegularExpressionMatch m = numbered.match(name);
    return m.hasMatch() ? m.captured(1) + m.captured(3) : name;
}

// The name itself when the folder has no file of that name, else the first "stem(n).ext" free.
QString freeName(const QString &name, const QSet<QString> &taken)
{
    // The caller must add the result to the set before asking for the next name, otherwise two
    // equal names get the same answer.
    if (!taken.contains(name))
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The number goes before the last dot. A dot in first place does not count as the start of a
    // suffix, so ".nomedia" becomes ".nomedia(1)" and not "(1).nomedia".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = stem + QStringLiteral("(%1)").arg(n) + suffix;
        if (!taken.contains(candidate))
            return candidate;
    }
}

bool isAssetRow(const UploadDataSource::UploadingRow &row)
{
    return row.row->category == int(UploadCategory::albumBackup);
}

QString assetOf(const UploadDataSource::UploadingRow &row)
{
    return row.row->assetId.value_or(QString());
}

// Task ids of in-progress rows, newest row first.
QStringList newestFirst(const UploadDataSource &uploads, QList<qint64> ids)
{
    // A higher row id counts as newer: 3, 7, 5 become 7, 5, 3.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    QStringList taskIds;
    for (qint64 id : std::as_const(ids)) taskIds << uploads.taskIdOf(id);
    return taskIds;
}

}  // namespace

void AutoAssetsManager::setPermissionAlert(std::function<void()> alert)
{
    s_permissionAlert = std::move(alert);
}

AutoAssetsManager::AutoAssetsManager(LoginState &login, std::weak_ptr<TransferDatabases> records,
                                     UploadManager &uploads, BackUpVModel &settings, Options options)
    : m_login(&login)
    , m_records(std::move(records))
    , m_files(&login)
    , m_uploads(&uploads)
    , m_settings(&settings)
    , m_options(options)
{
    connect(&platform::AppLifecycle::instance(), &platform::AppLifecycle::changed, this,
            &AutoAssetsManager::didChangeAppLifecycleState);
    // A QCoro task runs at once up to its first real wait, so startBackup() already uses the
    // members here. They must all be set before this line.
    m_work.start(startBackup());
}

AutoAssetsManager::~AutoAssetsManager()
{
    if (m_uploads)
        m_uploads->unRegisterUploadListener(this);
}

void AutoAssetsManager::close()
{
    // Goes up first, so that a coroutine still waiting ends at its next check instead of working
    // on for a session that is over.
    m_closed = true;
    disconnect(&platform::AppLifecycle::instance(), nullptr, this, nullptr);
    disconnect(m_connectivityConnection);
    if (m_uploads)
        m_uploads->unRegisterUploadListener(this);
    if (m_dataSource) {
        m_work.start(m_dataSource->close());
        // The pointer is cleared right away while the object itself lives until the event loop
        // runs again. From here on, code that tests m_dataSource finds none.
        m_dataSource->deleteLater();
        m_dataSource = nullptr;
    }
}

UploadManager *AutoAssetsManager::uploadManager() const
{
    // Null both when the manager is gone and when it is closed. The answer can change during any
    // co_await, so callers ask again after waiting instead of keeping an earlier one.
    return m_uploads && !m_uploads->closed() ? m_uploads.data() : nullptr;
}

BackupProgress AutoAssetsManager::progress() const
{
    return m_dataSource ? m_dataSource->progress() : BackupProgress{};
}

void AutoAssetsManager::connectDataSource()
{
    // Needed for each data source that is made, since the connection belongs to that object and
    // goes with it.
    connect(m_dataSource, &AutoAssetDataSource::changed, this, &AutoAssetsManager::progressChanged);
}

QString AutoAssetsManager::backupFolder() const
{
    // Without a folder from the NAS or the stored record, the default one is used.
    const std::optional<QString> folder = m_settings ? m_settings->folder() : std::nullopt;
    return folder && !folder->isEmpty() ? *folder : BackUpVModel::kDefaultFolder;
}

QCoro::Task<> AutoAssetsManager::startBackup()
{
    // Destroying the manager does not by itself keep a waiting coroutine from resuming, so self is
    // tested before any member is touched after a co_await.
    QPointer<AutoAssetsManager> self(this);
    if (!m_dataSource) {
        m_dataSource = new AutoAssetDataSource(m_login, m_records, this);
        connectDataSource();
    }
    co_await m_dataSource->initialize();
    if (!self || m_closed)
        co_return;
    if (!m_settings)
        co_return;
    // The callback may run after the manager has gone or closed, so it tests everything again, and
    // reads the switch only then, when setup() reports back. A backup that is switched off stops
    // here with just its records loaded.
    m_work.start(m_settings->setup([self] {
        if (self && !self->m_closed && self->m_settings && self->m_settings->switchOn())
            self->start();
    }));
}

void AutoAssetsManager::toggleBackup(bool on)
{
    if (m_closed)
        return;
    if (on)
        start();
    else
        m_work.start(cancelBackup());
}

void AutoAssetsManager::switchOffLater()
{
    // With this as the context object, the timer is dropped if the manager is destroyed before the
    // delay is over.
    QTimer::singleShot(m_options.switchOffDelayMs, this, [this] { toggleBackup(false); });
}

void AutoAssetsManager::start()
{
    // Every way to begin a pass comes through here. A start that cannot run now is remembered in a
    // flag: m_startAfterCancel while a cancel is under way, m_passAgain while a pass runs.
    if (m_closed)
        return;
    if (m_cancelling) {
        // Turned off and on again: the new pass starts once the old records are closed.
        m_startAfterCancel = true;
        return;
    }
    if (m_passState == PassState::running) {
        // One pass at a time; the start is not lost, it runs right after.
        m_passAgain = true;
        return;
    }
    // runPass() marks itself as running before its first wait, so a second start() right after
    // this one already sees the pass.
    m_work.start(runPass());
}

QCoro::Task<> AutoAssetsManager::runPass()
{
    QPointer<AutoAssetsManager> self(this);
    m_passState = PassState::running;
    do {
        // Cleared before the pass and not after it, so a start() that comes during the pass is
        // still seen by the loop condition. Three such calls make one further pass, not three.
        m_passAgain = false;
        co_await pass();
        if (!self)
            co_return;
    } while (m_passAgain && !m_closed);
    // Set before the signal, so that a slot calling start() gets a new pass at once. The signal
    // also follows a pass that ended early, for instance on a refused permission or an unreachable
    // NAS, so it does not mean that photos were uploaded.
    m_passState = PassState::idle;
    emit passFinished();
}

QCoro::Task<> AutoAssetsManager::pass()
{
    QPointer<AutoAssetsManager> self(this);
    platform::PhotoLibrary::instance().releaseCache();
    info(QStringLiteral("开始自动备份"));
    // Done in every pass because cancelBackup() takes the listener away.
    if (m_uploads)
        m_uploads->registerUploadListener(this);
    if (!m_connectivityConnection)
        m_connectivityConnection = connect(&platform::Connectivity::instance(), &platform::Connectivity::changed, this,
                                           &AutoAssetsManager::onConnectivity);
    // Read once as a starting value, since connectShouldStopUploading() needs a network type even
    // if no change is ever reported. Later values come from onConnectivity().
    if (!m_lastConnectivity)
        m_lastConnectivity = platform::Connectivity::instance().current();

    const platform::PermissionStatus permission =
        co_await platform::PermissionService::instance().request(platform::Permission::photos);
    if (!self || m_closed)
        co_return;
    if (permission == platform::PermissionStatus::denied ||
        permission == platform::PermissionStatus::permanentlyDenied) {
        // A refusal turns the saved switch off as well, so the next return to the foreground does
        // not start a backup that cannot read the photos.
        if (m_settings)
            m_settings->setSwitchOn(false);
        co_await cancelBackup();
        if (!self)
            co_return;
        info(QStringLiteral("相册权限被拒绝"));
        if (!m_permissionAlertShown) {
            // The alert comes once in the life of this manager, however many passes are refused.
            m_permissionAlertShown = true;
            if (s_permissionAlert)
                s_permissionAlert();
        }
        co_return;
    }
    // A status that is neither granted nor a refusal ends the pass but leaves the switch and the
    // records as they are.
    if (permission != platform::PermissionStatus::granted)
        co_return;
    info(QStringLiteral("相册权限允许"));
    if (m_isStarting)
        co_return;
    m_isStarting = true;
    // The timer lowers the flag, not the end of the pass. Until startGuardMs is over, another pass
    // that gets this far goes no further.
    QTimer::singleShot(m_options.startGuardMs, this, [this] { m_isStarting = false; });

    // Switched off and on again: the records are read anew.
    if (!m_dataSource) {
        m_dataSource = new AutoAssetDataSource(m_login, m_records, this);
        connectDataSource();
    }
    if (!m_dataSource->isInitialized()) {
        const bool loaded = co_await m_dataSource->initialize();
        if (!self || m_closed || !loaded)
            co_return;
    }

    // Only asks and creates nothing: the folder is made in addUploadTasks(), when there is a photo
    // to put in it. No answer ends the pass, because treating an unreachable NAS as a missing
    // folder would reset all records.
    const std::optional<bool> exists = co_await checkDir(false);
    if (!self || m_closed || !exists)
        co_return;
    const QString folder = backupFolder();
    if (*exists) {
        const bool listed = co_await syncRemoteAssets(folder);
        if (!self || m_closed || !listed)
            co_return;
    } else {
        // A folder made anew holds nothing of ours.
        m_nasNames.clear();
        m_dataSource->resetAllFiles();
    }
    co_await syncAssetsIntoDB(folder);
}

// Three answers: true when the folder is there or was just made, false when it is missing or could
// not be made, and nullopt when the NAS gave no usable answer. Callers must keep the last two
// apart.
QCoro::Task<std::optional<bool>> AutoAssetsManager::checkDir(bool create)
{
    QPointer<AutoAssetsManager> self(this);
    const QString folder = backupFolder();
    if (folder.isEmpty()) {
        info(QStringLiteral("自动备份文件夹信息获取失败"));
        co_return std::nullopt;
    }
    const QPointer<CancelToken> token(m_work.token());
    const DirExistResponse answer = co_await m_files.isDirExist(folder, token.data());
    if (!self)
        co_return std::nullopt;
    if (!answer.success()) {
        Log::shared().warning(kAutoAssetsManagerTag, QStringLiteral("自动备份文件夹获取错误"));
        co_return std::nullopt;
    }
    // A successful answer without data counts as a missing folder.
    if (answer.data.value_or(false)) {
        info(QStringLiteral("自动备份文件夹已存在，不用创建"));
        co_return true;
    }
    if (!create)
        co_return false;
    const NasVoidResponse made = co_await m_files.createDir(folder, token.data());
    if (!self)
        co_return std::nullopt;
    if (made.success()) {
        info(QStringLiteral("自动备份文件夹创建成功"));
        co_return true;
    }
    Log::shared().warning(kAutoAssetsManagerTag, QStringLiteral("自动备份文件夹创建失败"));
    co_return false;
}

// Reads the whole folder before it touches any record. When one page fails it returns false with
// the records and m_nasNames as they were, so a half-read list cannot make backed-up photos look
// missing.
QCoro::Task<bool> AutoAssetsManager::syncRemoteAssets(QString folder)
{
    QPointer<AutoAssetsManager> self(this);
    const QPointer<CancelToken> token(m_work.token());
    QList<RemoteAssetEntry> entries;
    qint64 offset = 0;
    for (;;) {
        const NasFileListResponse page = co_await m_files.composeFileList(folder, kListPage, offset, token.data());
        if (!self || m_closed || !m_dataSource)
            co_return false;
        if (!page.success()) {
            Log::shared().warning(kAutoAssetsManagerTag, QStringLiteral("获取相册备份文件夹下所有文件失败"));
            co_return false;
        }
        const QList<NasFile> files = page.data.value_or(QList<NasFile>());
        if (files.isEmpty())
            break;
        // Starts from the number of files received and moves up to the highest offset the NAS
        // gave. If kListPage were 100, a page of 98 files with a last offset of 100 gives next =
        // offset + 100, so another page is asked for. Counting files alone would give 98 and end
        // the listing too soon.
        qint64 next = offset + files.size();
        for (const NasFile &file : files) {
            if (file.offset && *file.offset > next)
                next = *file.offset;
            // Folders are left out, and an entry that does not say what it is counts as a file. A
            // missing size becomes -1, which no real file size equals, so such an entry matches no
            // asset.
            if (file.isFile.value_or(true))
                entries << RemoteAssetEntry{file.name.value_or(QString()), file.size.value_or(-1)};
        }
        // A short page is the last one; an answer that does not move on ends it too. The NAS's own
        // offsets count the rows it answered, "." and ".." among them, which the files leave out.
        if (next - offset < kListPage)
            break;
        offset = next;
    }

    // A NAS file is a known asset when the asset has its name (or the name with a "(n)" the
    // backup gave it to keep a taken name free) and also its size; a name alone proves nothing.
    QMultiHash<QString, UploadAssetFile> byName;
    for (const UploadAssetFile &asset : m_dataSource->allAssets())
        byName.insert(asset.fileName.value_or(QString()), asset);
    // Each NAS file is matched to at most one asset and each asset to at most one file. Two photos
    // named IMG_1.jpg, both 500 bytes, therefore need two files, such as IMG_1.jpg and
    // IMG_1(1).jpg. With only one of them there, the second photo stays missing and is uploaded.
    QSet<QString> matchedIds;
    QList<UploadAssetFile> matched;
    QList<RemoteAssetEntry> remoteOnly;
    m_nasNames.clear();
    for (const RemoteAssetEntry &entry : std::as_const(entries)) {
        m_nasNames.insert(entry.name);
        bool found = false;
        // For a name without a number both entries are the same, and the assets are gone through
        // twice. The found flag and matchedIds keep that from adding anything double.
        for (const QString &name : {entry.name, baseName(entry.name)}) {
            for (const UploadAssetFile &asset : byName.values(name)) {
                // The recorded size comes first, then the one the photo library gives. With
                // neither, the asset cannot be matched and counts as not on the NAS.
                const std::optional<qint64> size =
                    asset.fileSize ? asset.fileSize : platform::PhotoLibrary::sizeOfId(asset.assetId);
                if (!found && size && *size == entry.size && !matchedIds.contains(asset.assetId)) {
                    matchedIds.insert(asset.assetId);
                    matched << asset;
                    found = true;
                }
            }
        }
        if (!found)
            remoteOnly << entry;
    }
    QList<UploadAssetFile> missing;
    // Whatever no file matched is set back to not synced, including photos backed up earlier whose
    // copy has since been removed from the NAS.
    for (const UploadAssetFile &asset : m_dataSource->allAssets())
        if (!matchedIds.contains(asset.assetId))
            missing << asset;
    if (!matched.isEmpty()) {
        info(QStringLiteral("本地已存在，远端也存在 %1 个").arg(matched.size()));
        m_dataSource->updateFilesSynced(matched);
    }
    if (!missing.isEmpty()) {
        info(QStringLiteral("本地已存在，远端不存在 %1 个").arg(missing.size()));
        m_dataSource->updateFilesNotSynced(missing);
    }
    if (!remoteOnly.isEmpty()) {
        info(QStringLiteral("本地不存在，远端已存在 %1 个").arg(remoteOnly.size()));
        // A renamed copy counts under the name the photo has.
        QList<RemoteAssetEntry> names = remoteOnly;
        // Both names are passed on with the same size: "IMG_1(2).jpg" also adds "IMG_1.jpg".
        for (const RemoteAssetEntry &entry : std::as_const(remoteOnly))
            if (baseName(entry.name) != entry.name)
                names << RemoteAssetEntry{baseName(entry.name), entry.size};
        m_dataSource->updateFilesRemoteSynced(names);
    }
    co_return true;
}

QCoro::Task<> AutoAssetsManager::syncAssetsIntoDB(QString folder)
{
    QPointer<AutoAssetsManager> self(this);
    platform::PhotoLibrary::RequestType type = platform::PhotoLibrary::common;
    if (m_settings && m_settings->isSmartAlbumPath(folder)) {
        type = platform::PhotoLibrary::image;
        info(QStringLiteral("智能相册只备份照片"));
    }
    // Listing a large album reads every file's times: off the UI thread.
    QFuture<QList<platform::PhotoAsset>> listing =
        QtConcurrent::run([type] { return platform::PhotoLibrary::instance().assets(type); });
    const QList<platform::PhotoAsset> photos = co_await listing;
    if (!self || m_closed || !m_dataSource || !m_dataSource->isInitialized())
        co_return;

    // Starts as all records not yet marked deleted and loses each photo the library lists. What is
    // left has been deleted from the library. With records A, B, C and photos B, C, D, the photo D
    // is added and A is left over.
    QSet<QString> known;
    for (const UploadAssetFile &asset : m_dataSource->allAssets())
        if (asset.status != UploadAssetFileStatus::localDeleted)
            known.insert(asset.assetId);
    QList<UploadAssetFile> added;
    for (const platform::PhotoAsset &photo : photos) {
        const std::optional<UploadAssetFile> record = m_dataSource->record(photo.id);
        if (!m_dataSource->isKnown(photo.id)) {
            added << fromPhoto(photo);
        } else if (record && record->status == UploadAssetFileStatus::localDeleted) {
            // A photo that was marked deleted and is in the library again keeps its record, which
            // is taken up again instead of being added a second time.
            co_await m_dataSource->resumeDeletedAssets(*record);
            if (!self || m_closed || !m_dataSource)
                co_return;
        }
        known.remove(photo.id);
    }
    if (!known.isEmpty()) {
        info(QStringLiteral("相册中 %1 被删除，不用备份").arg(known.size()));
        QList<UploadAssetFile> gone;
        for (const QString &id : std::as_const(known))
            if (const std::optional<UploadAssetFile> r = m_dataSource->record(id))
                gone << *r;
        co_await m_dataSource->deleteNotExistedAsset(gone);
        if (!self || m_closed)
            co_return;
        // The upload rows of deleted photos go too, since their source is no longer there. The
        // records are dealt with first, so they are settled even when no upload manager is
        // available.
        if (UploadManager *manager = uploadManager()) {
            UploadDataSource &uploads = manager->uploadDataSource();
            for (const QString &id : std::as_const(known)) {
                QPointer<UploadItemVModel> row = uploads.itemFor(uploads.uploadingAsset(id));
                if (row)
                    co_await uploads.deleteData(row);
                if (!self)
                    co_return;
            }
        }
    }
    if (!m_dataSource)
        co_return;
    if (!added.isEmpty()) {
        info(QStringLiteral("相册中 %1 新增").arg(added.size()));
        co_await m_dataSource->addAssets(std::move(added));
        if (!self || m_closed || !m_dataSource)
            co_return;
    }
    // Photos whose upload failed get another go in every pass.
    m_dataSource->retryFailedFiles();
    co_await dispatchTasks();
}

QCoro::Task<> AutoAssetsManager::dispatchTasks()
{
    // A backup turned off during the pass hands nothing out.
    if (connectShouldStopUploading() || !m_dataSource || !m_dataSource->isInitialized())
        co_return;
    // Assets still marked as uploading are settled first, as they may be left from an earlier run.
    // A new batch is fetched directly only when there are none.
    if (!m_dataSource || m_dataSource->syncingAssets().isEmpty())
        co_await getUnSyncedFiles();
    else
        co_await resumeSyncingFiles();
}

QCoro::Task<bool> AutoAssetsManager::waitForUploadList()
{
    // Looks every 20 ms up to 3000 times, so it gives up after about a minute. False means that
    // the caller must hand nothing out; the assets wait for a later pass.
    QPointer<AutoAssetsManager> self(this);
    // The upload list loads its rows right after login; an asset is matched against them.
    for (int i = 0; i < 3000; ++i) {
        if (!self || m_closed)
            co_return false;
        if (!uploadManager())
            co_return false;
        if (uploadManager()->uploadDataSource().isInitialized())
            co_return true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    co_return false;
}

QCoro::Task<> AutoAssetsManager::resumeSyncingFiles()
{
    QPointer<AutoAssetsManager> self(this);
    const bool ready = co_await waitForUploadList();
    UploadManager *manager = self ? uploadManager() : nullptr;
    if (!self || !ready || !m_dataSource || !manager)
        co_return;
    UploadDataSource &uploads = manager->uploadDataSource();
    // Holds the syncing assets not yet accounted for. Each step below takes out those it can
    // explain: a row in progress, a finished upload, a failed row. What remains at the end has no
    // trace in the upload list.
    QHash<QString, UploadAssetFile> left;
    for (const UploadAssetFile &asset : m_dataSource->syncingAssets()) left.insert(asset.assetId, asset);
    QList<qint64> taken;
    uploads.forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        if (!isAssetRow(row) || !left.contains(assetOf(row)))
            return;
        left.remove(assetOf(row));
        // A row the upload list runs already, or one the user paused, is left as it is.
        if (row.status != UploadStatus::pause && row.status != UploadStatus::uploading &&
            row.status != UploadStatus::waiting)
            taken << row.row->id;
    });
    // The outcome reached the upload list but not our record (the app stopped in between).
    const QList<UploadAssetFile> syncing = m_dataSource->syncingAssets();
    // Walks a copy of its own, because syncedFile() changes the records while the loop runs.
    for (const UploadAssetFile &asset : syncing) {
        if (left.contains(asset.assetId) && uploads.hasFinishedAsset(asset.assetId)) {
            left.remove(asset.assetId);
            m_dataSource->syncedFile(asset.assetId);
        }
    }
    for (UploadItemVModel *item : uploads.uploadFailedList()) {
        if (item->isAsset() && left.contains(item->assetId())) {
            left.remove(item->assetId());
            m_dataSource->syncFailedFile(item->assetId());
        }
    }
    if (!taken.isEmpty()) {
        manager->resumeRows(newestFirst(uploads, taken));
    }
    if (!left.isEmpty()) {
        info(QStringLiteral("恢复上传%1").arg(left.size()));
        // They are marked uploading but have no row: they go out again.
        QList<UploadAssetFile> again = left.values();
        // Two steps bring an asset back into the queue: it is first marked failed, then
        // retryFailedFiles() makes the failed ones ready to go out again.
        for (const UploadAssetFile &asset : std::as_const(again)) m_dataSource->syncFailedFile(asset.assetId);
        m_dataSource->retryFailedFiles();
    }
    dispatchUnSyncedFiles();
}

QCoro::Task<> AutoAssetsManager::getUnSyncedFiles()
{
    // Returns while another hand-out is busy, which otherwise could pick the same photos. That
    // hand-out calls dispatchUnSyncedFiles() once it has added its rows.
    if (!m_dataSource || m_dispatching)
        co_return;
    const QList<UploadAssetFile> batch = m_dataSource->getUnSyncedOrderByCreateTime();
    if (batch.isEmpty()) {
        info(QStringLiteral("没有资源要上传"));
        co_return;
    }
    info(QStringLiteral("%1 要上传").arg(batch.size()));
    co_await addUploadTasks(batch);
}

QCoro::Task<> AutoAssetsManager::addUploadTasks(QList<UploadAssetFile> assets)
{
    QPointer<AutoAssetsManager> self(this);
    if (m_dispatching)
        co_return;
    // Stays up across all the waits below, until the rows are made. Every way out must call
    // done(), or no batch would be handed out again.
    m_dispatching = true;
    const auto done = [self] {
        if (self)
            self->m_dispatching = false;
    };
    const bool ready = co_await waitForUploadList();
    UploadManager *manager = self ? uploadManager() : nullptr;
    if (!self || !ready || !m_dataSource || !m_dataSource->isInitialized() || m_closed || !manager) {
        done();
        co_return;
    }
    // An asset that has a row already is not added again: the row runs or has ended.
    UploadDataSource &uploads = manager->uploadDataSource();
    QList<UploadAssetFile> fresh;
    QSet<QString> seen;
    for (const UploadAssetFile &asset : std::as_const(assets)) {
        // The records may have changed during the wait, so an asset listed twice, already
        // uploading or no longer known is passed over.
        if (seen.contains(asset.assetId) || m_dataSource->isSyncing(asset.assetId) ||
            !m_dataSource->isKnown(asset.assetId))
            continue;
        seen.insert(asset.assetId);
        if (!uploads.uploadingAsset(asset.assetId).isEmpty()) {
            // The row is already in progress, so only the record is brought into line with it and
            // no second upload is made.
            m_dataSource->uploadFiles({asset});
        } else if (uploads.hasFinishedAsset(asset.assetId)) {
            m_dataSource->syncedFile(asset.assetId);
        } else {
            fresh << asset;
        }
    }
    if (fresh.isEmpty()) {
        // Must come before the dispatch, which does nothing while m_dispatching is set.
        done();
        dispatchUnSyncedFiles();
        co_return;
    }
    // Here the folder is created if need be. A folder that could not be made stops the batch
    // before any asset is marked as uploading.
    const std::optional<bool> exists = co_await checkDir(true);
    if (!self || m_closed || !m_dataSource || !exists || !*exists) {
        done();
        co_return;
    }
    // A failed row of an earlier try goes; the new row takes its place.
    for (const UploadAssetFile &asset : std::as_const(fresh)) {
        QPointer<UploadItemVModel> old = rowOf(uploads.uploadFailedList(), asset.assetId);
        if (old)
            co_await uploads.deleteData(old);
        if (!self || m_closed || !m_dataSource) {
            done();
            co_return;
        }
    }
    const QString folder = backupFolder();
    QList<UploadFileInfo> requests;
    for (const UploadAssetFile &asset : std::as_const(fresh)) {
        UploadFileInfo request;
        // The NAS keeps the file it has under a taken name: a different photo gets a free one.
        request.fileName = freeName(asset.fileName.value_or(QString()), m_nasNames);
        // Added at once, so that names within the batch stay apart too. With IMG_1.jpg on the NAS,
        // two new photos of that name go out as IMG_1(1).jpg and IMG_1(2).jpg, and baseName()
        // leads both back to the photo's own name in the next sync.
        m_nasNames.insert(request.fileName);
        request.remotePath = folder;
        request.assetId = asset.assetId;
        request.category = UploadCategory::albumBackup;
        request.fileSize = asset.fileSize ? asset.fileSize : platform::PhotoLibrary::sizeOfId(asset.assetId);
        requests << request;
    }
    // Marked before the rows are added, because an upload may finish or fail while
    // addUploadFiles() is still waiting, and its outcome has to find the asset as uploading.
    m_dataSource->uploadFiles(fresh);
    const QList<UploadTaskResult> results = co_await manager->addUploadFiles(requests);
    done();
    if (!self || !m_dataSource)
        co_return;
    // Results belong to the assets by position, so fresh and requests must keep the same order.
    for (int i = 0; i < fresh.size() && i < results.size(); ++i) {
        if (!results.at(i).success) {
            // No row was made: the asset counts as failed and waits for the next pass.
            Log::shared().warning(kAutoAssetsManagerTag,
                                  fresh.at(i).fileName.value_or(QString()) + QStringLiteral(" 未能加入上传"));
            m_dataSource->syncFailedFile(fresh.at(i).assetId);
        }
    }
    // Outcomes that came while the rows were being added found the hand-out busy.
    dispatchUnSyncedFiles();
}

void AutoAssetsManager::onUploadDeleted(const QString &taskId)
{
    Q_UNUSED(taskId);
    // During a cancel the rows are deleted by cancelBackup() itself, which also settles the
    // records.
    if (m_closed || m_cancelling)
        return;
    // The row leaves the list after this call: look once it has.
    QTimer::singleShot(0, this, [this] { reconcileDeletedRows(); });
}

void AutoAssetsManager::reconcileDeletedRows()
{
    // While a batch is being handed out its assets are marked as uploading but may not have rows
    // yet. Checking then would take them for deleted and drop them from the backup.
    if (m_closed || m_cancelling || m_dispatching || !m_dataSource || !uploadManager())
        return;
    const UploadDataSource &uploads = uploadManager()->uploadDataSource();
    // An uploading asset whose row is gone (its source file could not be had, or the user
    // deleted it) is dropped from the backup.
    for (const UploadAssetFile &asset : m_dataSource->syncingAssets()) {
        if (uploads.uploadingAsset(asset.assetId).isEmpty() && !uploads.hasFinishedAsset(asset.assetId) &&
            !rowOf(uploads.uploadFailedList(), asset.assetId))
            deleteTask(asset.assetId);
    }
    dispatchUnSyncedFiles();
}

void AutoAssetsManager::dispatchUnSyncedFiles()
{
    // The next batch waits until no asset is uploading. With three photos on their way, the calls
    // after the first two outcomes return here and the one after the third fetches more.
    if (m_closed || connectShouldStopUploading() || !m_dataSource || !m_dataSource->isInitialized() || m_dispatching ||
        !m_dataSource->syncingAssets().isEmpty())
        return;
    m_work.start(getUnSyncedFiles());
}

void AutoAssetsManager::onUploadFinish(const QString &taskId, const QString &assetId, const QString &remotePath,
                                       const QString &localPath)
{
    Q_UNUSED(taskId);
    Q_UNUSED(remotePath);
    Q_UNUSED(localPath);
    // Uploads without an asset id are not photos of this backup, so they neither change a record
    // nor bring on a batch.
    if (assetId.isEmpty())
        return;
    info(assetId + QStringLiteral(" 已同步"));
    if (m_dataSource)
        m_dataSource->syncedFile(assetId);
    dispatchUnSyncedFiles();
}

void AutoAssetsManager::onUploadFail(const QString &assetId)
{
    if (assetId.isEmpty())
        return;
    info(assetId + QStringLiteral(" 同步失败"));
    // The asset is only marked failed and not sent again here. It gets its next try when a pass
    // calls retryFailedFiles(), so a photo that keeps failing does not hold up the others.
    if (m_dataSource)
        m_dataSource->syncFailedFile(assetId);
    dispatchUnSyncedFiles();
}

void AutoAssetsManager::didChangeAppLifecycleState(platform::AppLifecycleState state)
{
    if (state != platform::AppLifecycleState::resumed || m_closed)
        return;
    info(QStringLiteral("进入前台"));
    // Goes through startBackup() and not straight to start(), so the settings are set up again and
    // their switch decides whether a pass follows.
    m_work.start(startBackup());
}

bool AutoAssetsManager::couldUploadInMobileConnectivity() const
{
    return m_settings && m_settings->switchNoWifiOn();
}

bool AutoAssetsManager::connectShouldStopUploading() const
{
    // Only mobile data without the user's consent stops the backup. Wifi, other network types and
    // a network not yet known let it go on.
    if (m_lastConnectivity == platform::NetworkType::mobile && !couldUploadInMobileConnectivity()) {
        info(QStringLiteral("网络切换，非 wifi 环境下不备份"));
        return true;
    }
    return false;
}

void AutoAssetsManager::onConnectivity(platform::NetworkType type)
{
    if (m_lastConnectivity == type || m_closed)
        return;
    // Stored before the check below, which reads this member and not the argument.
    m_lastConnectivity = type;
    if (connectShouldStopUploading()) {
        pauseUploadingTasksForLimitedNetwork();
    } else if (type == platform::NetworkType::wifi) {
        // Only wifi wakes the rows paused for the network. A change to mobile data that the user
        // allows neither pauses nor resumes anything.
        resumeUploadingTasksForLimitedNetwork();
        // Nothing was handed out while on mobile data: the waiting photos go now.
        dispatchUnSyncedFiles();
    }
}

void AutoAssetsManager::pauseUploadingTasksForLimitedNetwork()
{
    if (!uploadManager())
        return;
    info(QStringLiteral("因为网络原因暂停所有自动备份的上传任务"));
    UploadManager &uploads = *uploadManager();
    UploadDataSource &list = uploads.uploadDataSource();
    // Collected first and stopped afterwards, so that the upload list is not changed while it is
    // being walked.
    QList<QPair<QString, QString>> rows;
    list.forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        if (isAssetRow(row) && (row.status == UploadStatus::uploading || row.status == UploadStatus::waiting))
            rows.append({list.taskIdOf(row.row->id), row.row->fileName});
    });
    for (const auto &[taskId, fileName] : std::as_const(rows)) {
        // A row may have ended since it was collected, for instance as a result of stopping
        // another one.
        if (!list.isUploading(taskId))
            continue;
        list.setRowError(taskId, UploadError::networkChanged);
        Log::shared().info(QStringLiteral("upload"), QStringLiteral("停止上传 ") + fileName);
        // A status of its own, apart from the user's pause:
        // resumeUploadingTasksForLimitedNetwork() looks for exactly this one and so leaves alone
        // what the user paused by hand.
        uploads.stopTask(taskId, UploadStatus::pauseNetworkLimited);
    }
}

void AutoAssetsManager::resumeUploadingTasksForLimitedNetwork()
{
    UploadManager *manager = uploadManager();
    if (!manager)
        return;
    info(QStringLiteral("恢复因为网络原因暂停自动备份的上传任务"));
    QList<qint64> items;
    manager->uploadDataSource().forEachUploading([&](const UploadDataSource::UploadingRow &row) {
        if (isAssetRow(row) && m_dataSource && m_dataSource->isSyncing(assetOf(row)) &&
            row.status == UploadStatus::pauseNetworkLimited)
            items << row.row->id;
    });
    if (items.isEmpty())
        return;
    manager->resumeRows(newestFirst(manager->uploadDataSource(), items));
}

void AutoAssetsManager::toggleBackupInMobile(bool on)
{
    // On any other network the mobile-data switch changes nothing right now; it is read when the
    // network changes. The new setting must be saved before this call, because a pass started here
    // asks switchNoWifiOn() itself.
    if (m_lastConnectivity != platform::NetworkType::mobile || m_closed)
        return;
    if (on) {
        if (m_settings && m_settings->switchOn())
            start();
        resumeUploadingTasksForLimitedNetwork();
    } else {
        pauseUploadingTasksForLimitedNetwork();
    }
}

void AutoAssetsManager::deleteTask(const QString &assetId)
{
    if (m_dataSource)
        m_dataSource->deleteTaskAsset(assetId);
}

QCoro::Task<> AutoAssetsManager::cancelBackup()
{
    QPointer<AutoAssetsManager> self(this);
    // While this is set, start() only leaves a note for later and onUploadDeleted() ignores the
    // rows deleted below.
    m_cancelling = true;
    const auto finished = [self] {
        if (self)
            self->m_cancelling = false;
    };
    if (m_dataSource && uploadManager()) {
        // Only the backup's own rows go; the user's selection on the list page is not touched.
        UploadDataSource &uploads = uploadManager()->uploadDataSource();
        // Task ids are kept rather than rows, because each delete below waits and the list can
        // change meanwhile.
        QStringList rows;
        uploads.forEachUploading([&](const UploadDataSource::UploadingRow &row) {
            if (isAssetRow(row) && m_dataSource->isSyncing(assetOf(row)))
                rows << uploads.taskIdOf(row.row->id);
        });
        for (const QString &taskId : std::as_const(rows)) {
            // Made one at a time for its delete: a record has no item to delete.
            QPointer<UploadItemVModel> row = uploads.itemFor(taskId);
            if (row)
                co_await uploads.deleteData(row);
            if (!self)
                co_return;
        }
    }
    if (m_dataSource) {
        // close() may clear m_dataSource and have it deleted during the wait, so the object is
        // followed through a pointer of its own.
        QPointer<AutoAssetDataSource> source = m_dataSource;
        co_await source->cancelAllFiles();
        if (!self || !source) {
            finished();
            co_return;
        }
        co_await source->close();
        if (!self)
            co_return;
    }
    if (m_uploads)
        m_uploads->unRegisterUploadListener(this);
    // Must come before start(), which would otherwise see the cancel as still running and only set
    // m_startAfterCancel again.
    finished();
    if (m_startAfterCancel) {
        m_startAfterCancel = false;
        start();
    }
}
