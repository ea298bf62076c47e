/*
 * Drives a backup run through the states held in m_status. A run passes permission, network and
 * folder checks, lists new local files into the data source and then lets the uploader work; count
 * changes from the data source decide when it is finished. Network changes, the app returning to
 * the foreground and user switches start, suspend or end runs from outside. Since every check may
 * wait, the status doubles as the signal that a waiting run has been taken over, and a QPointer
 * tells whether the manager still exists.
 */
#include "wechat_data/manager/wechat_backup_manager.h"

#include "wechat_data/internal/manager/wechat_backup_uploader.h"
#include "wechat_data/internal/util/wechat_backup_path_util.h"

#include <core/logger/log.h>
#include <core/pelvarin/pelvarin_manager.h>
#include <http/http_client.h>
#include <protocol/http/file_http_client.h>
#include <login/feature/feature_manager.h>
#include <platform/platform_os.h>
#include <upload/upload_manager_host.h>

#include <QDateTime>
#include <QUrl>

namespace {

const QString kWechatManagerTag = QStringLiteral("wechatBackup");

// Shared by all managers in the process; until one is set, openWXMiniProgram returns false.
WechatBackupManager::SchemeOpener s_schemeOpener;

void wechatLog(const QString &line)
{
    Log::shared().info(kWechatManagerTag, line);
}

}  // namespace

void WechatBackupManager::setSchemeOpener(SchemeOpener opener)
{
    s_schemeOpener = std::move(opener);
}

// The uploader is built from m_dataSource and m_files, so both must be declared before it in the
// class: members are initialised in declaration order, not in the order of this list.
WechatBackupManager::WechatBackupManager(LoginState &login, std::weak_ptr<TransferDatabases> records,
                                         UploaderImpl &uploader)
    : m_files(std::make_shared<FileHttpClient>(&login))
    , m_dataSource(new WechatBackupDataSource(&login, std::move(records), this))
    , m_repository(&login)
    , m_uploader(new WechatBackupUploader(m_dataSource, &m_pathInfo, &uploader, m_files, this))
{
    m_uploader->setNoSpaceCallback([this] { onNoSpace(); });
    m_lifecycleConnection = connect(&platform::AppLifecycle::instance(), &platform::AppLifecycle::changed, this,
                                    &WechatBackupManager::didChangeAppLifecycleState);
}

WechatBackupManager::~WechatBackupManager() = default;

void WechatBackupManager::setStatus(WechatBackupStatus status)
{
    wechatLog(QStringLiteral("status changed to ") + toString(status));
    // Repeated states are logged but not passed on, so the delegate hears only real changes.
    if (status == m_status)
        return;
    // Stored before the delegate is told, so code it calls back into already sees the new state.
    m_status = status;
    if (m_delegate)
        m_delegate->backupStatusChanged(status);
}

void WechatBackupManager::callbackMessage(const QString &message)
{
    if (m_delegate)
        m_delegate->backupMessageSend(message);
}

QCoro::Task<> WechatBackupManager::initialize()
{
    if (m_initialized)
        co_return;
    QPointer<WechatBackupManager> self(this);
    co_await m_repository.initialize();
    // Two callers can wait for the repository at once. The one that comes back second must stop
    // here, or it would reset a status the first has already moved on to preparing.
    if (!self || m_initialized)
        co_return;
    setStatus(m_repository.config.autoBackupFlag != 0 ? WechatBackupStatus::idle : WechatBackupStatus::switchOff);
    m_dataSource->setDataChangedCallback([this](const WechatBackupCounts &counts) { dataSourceDidChanged(counts); });
    // Connected only when no live connection exists; close disconnects it, and the next initialize
    // then connects again.
    if (!m_networkConnection)
        m_networkConnection = connect(&platform::Connectivity::instance(), &platform::Connectivity::changed, this,
                                      &WechatBackupManager::onNetworkChanged);
    m_initialized = true;
}

// Brings the manager back to its uninitialised state: the next startBackup loads the configuration
// again and lists local files again, because both flags are cleared.
void WechatBackupManager::close()
{
    if (m_uploader)
        m_uploader->clear();
    if (m_dataSource)
        m_dataSource->clear();
    m_repository.clear();
    setStatus(WechatBackupStatus::undefined);
    m_initialized = false;
    m_localFilesSynced = false;
    disconnect(m_lifecycleConnection);
    disconnect(m_networkConnection);
}

// Ends early without an error when there is nothing to do; a failed step shows only in the status
// and, for some steps, in a message to the delegate.
QCoro::Task<> WechatBackupManager::startBackup(bool retry)
{
    if (!platform::Platform::isAndroid())
        co_return;
    QPointer<WechatBackupManager> self(this);
    wechatLog(QStringLiteral("start backup"));
    co_await initialize();
    if (!self || !m_initialized)
        co_return;
    if (m_repository.config.autoBackupFlag == 0)
        co_return;
    // Keeps a second run from starting beside a live one. Suspended and finished states pass,
    // which is what resuming and retrying rely on. So does switchOff, because the configuration
    // flag tested above decides whether the backup is on.
    if (m_status == WechatBackupStatus::undefined || m_status == WechatBackupStatus::preparing ||
        m_status == WechatBackupStatus::inProgress)
        co_return;
    setStatus(WechatBackupStatus::preparing);

    // After each wait a turn-off or a suspension may have taken the run over; it then ends here.
    const bool permitted = co_await checkPermission();
    if (!self || m_status != WechatBackupStatus::preparing)
        co_return;
    if (!permitted) {
        setStatus(WechatBackupStatus::allFailed);
        co_return;
    }
    const bool networkReady = co_await checkNetwork();
    if (!self || m_status != WechatBackupStatus::preparing)
        co_return;
    if (!networkReady) {
        // Refused mobile data becomes a suspension because resumeBackup acts on that state alone.
        // With no network the run counts as failed and needs a fresh start.
        setStatus(m_networkType == platform::NetworkType::mobile ? WechatBackupStatus::suspend
                                                                 : WechatBackupStatus::allFailed);
        co_return;
    }
    const bool folderReady = co_await checkBackupDir();
    if (!self || m_status != WechatBackupStatus::preparing)
        co_return;
    if (!folderReady) {
        setStatus(WechatBackupStatus::allFailed);
        co_return;
    }
    // A turn-off or suspension during this block does not cut it short: a finished listing is
    // kept, and startUpload then refuses to go on in either state.
    if (!m_localFilesSynced) {
        co_await m_dataSource->initialize();
        if (!self)
            co_return;
        const bool listed = co_await syncLocalWechatFiles();
        if (!self)
            co_return;
        if (!listed) {
            // Listed again at the next run, from the same moment.
            if (m_status == WechatBackupStatus::preparing)
                setStatus(WechatBackupStatus::allFailed);
            co_return;
        }
        // Holds until close, so later runs go straight to uploading. It also opens the count
        // reports to the delegate, which therefore sees no counts while the first listing is being
        // stored.
        m_localFilesSynced = true;
    }
    startUpload(retry);
}

QCoro::Task<bool> WechatBackupManager::checkPermission()
{
    UploadManagerHost *host = UploadManagerHost::installed();
    bool granted = true;
    // Without an installed host nobody can be asked, and permission counts as granted.
    if (host)
        granted = co_await host->checkUploadPermission(std::nullopt);
    if (!granted) {
        Log::shared().severe(kWechatManagerTag, QStringLiteral("has no storage permission"));
        callbackMessage(QStringLiteral("备份失败，没有相关目录访问权限！"));
    }
    co_return granted;
}

QCoro::Task<bool> WechatBackupManager::checkNetwork()
{
    // The platform is asked only until a type is known; afterwards onNetworkChanged keeps the
    // value current.
    if (!m_networkType)
        m_networkType = platform::Connectivity::instance().current();
    switch (*m_networkType) {
        case platform::NetworkType::wifi:
            co_return true;
        case platform::NetworkType::mobile:
            // Refusal on mobile data returns without a message; the one below is sent only when
            // there is no network.
            co_return m_repository.config.allowBackupWithoutWifiFlag != 0;
        case platform::NetworkType::none:
            break;
    }
    callbackMessage(QStringLiteral("备份失败，请检查网络后再试！"));
    co_return false;
}

QCoro::Task<bool> WechatBackupManager::checkBackupDir()
{
    // Only success is remembered, so a failed check is made again at the next run.
    if (m_pathInfo.wechatBackupDirExist)
        co_return true;
    QPointer<WechatBackupManager> self(this);
    const bool ready =
        co_await WechatBackupPathUtil::checkDir(m_files, WechatBackupPathInfo::wechatBackupDir(), m_work.token());
    if (!self)
        co_return false;
    if (ready) {
        m_pathInfo.wechatBackupDirExist = true;
        co_return true;
    }
    callbackMessage(QStringLiteral("备份失败，备份目录创建失败！"));
    co_return false;
}

QCoro::Task<bool> WechatBackupManager::syncLocalWechatFiles()
{
    QPointer<WechatBackupManager> self(this);
    const qint64 last = m_repository.config.localWechatFileSyncTime;
    // Taken before the listing starts, so a file arriving while it runs lies after the stored mark
    // and is not skipped next time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A stored 0 is passed on as -1; any other time, such as 1700000000000, goes through
    // unchanged.
    const qint64 since = last == 0 ? -1 : last;
    const WXFileListing listing = co_await PelvarinManager::get().fetchFiles(since);
    if (!self)
        co_return false;
    if (!listing.ok()) {
        Log::shared().severe(kWechatManagerTag,
                             QStringLiteral("start backup failed with exception : ") + listing.error.value());
        co_return false;
    }
    wechatLog(QStringLiteral("found total : %1 new wechat files wait to add backup").arg(listing.files.size()));
    const bool stored = co_await m_dataSource->appendDataFromWXFileList(listing.files);
    if (!self)
        co_return false;
    // A file whose row could not be stored is listed again next time.
    if (stored)
        m_repository.localFileSyncTime(now);
    co_return true;
}

// Enters inProgress first and then lets calculateIsFinished replace it at once when no row is
// waiting or uploading. Failed rows or a retry bypass that shortcut, so the uploader gets its
// turn.
void WechatBackupManager::startUpload(bool retry)
{
    if (m_status == WechatBackupStatus::switchOff || m_status == WechatBackupStatus::inProgress ||
        m_status == WechatBackupStatus::suspend)
        return;
    wechatLog(QStringLiteral("start upload"));
    setStatus(WechatBackupStatus::inProgress);
    const bool hasFailed = !m_dataSource->uploadFailedList().isEmpty();
    // A retry takes the whole run up again, not only its failed rows: rows a full NAS paused, and
    // rows still waiting when it stopped the pass over them, would otherwise keep the run open.
    if (!retry && !hasFailed && calculateIsFinished())
        return;
    QPointer<WechatBackupManager> self(this);
    m_work.start(m_uploader->startUpload(), [self] {
        // Nothing went out (every waiting row was dropped or already on the NAS): the run is over.
        if (self && self->m_status == WechatBackupStatus::inProgress && self->m_dataSource &&
            self->m_dataSource->unUploadList().isEmpty() && self->m_dataSource->uploadingList().isEmpty() &&
            self->m_dataSource->uploadFailedList().isEmpty())
            self->calculateIsFinished();
    });
}

// Decides the outcome once no row is waiting or uploading; otherwise it returns false and leaves
// the status alone. Counts passed in take precedence over the list sizes, while waiting rows are
// always read from the list. Failed rows do not hold the run open.
bool WechatBackupManager::calculateIsFinished(std::optional<int> successCount, std::optional<int> totalCount,
                                              std::optional<int> uploadingCount)
{
    if (!m_dataSource->unUploadList().isEmpty())
        return false;
    const int total = totalCount.value_or(int(m_dataSource->allList().size()));
    const int uploading = uploadingCount.value_or(int(m_dataSource->uploadingList().size()));
    const int success = successCount.value_or(int(m_dataSource->uploadSuccessList().size()));
    if (uploading != 0)
        return false;
    m_repository.setCompletionDate(QDateTime::currentDateTime());
    // With 5 files, 5 successes give allSuccess, 3 give partSuccess and 0 give allFailed. Equality
    // is tested first, so a run with no files at all, 0 of 0, ends as allSuccess.
    if (success == total)
        setStatus(WechatBackupStatus::allSuccess);
    else if (success > 0)
        setStatus(WechatBackupStatus::partSuccess);
    else
        setStatus(WechatBackupStatus::allFailed);
    return true;
}

void WechatBackupManager::dataSourceDidChanged(const WechatBackupCounts &counts)
{
    wechatLog(QStringLiteral("backup files count changed : \n totalCount:%1,\n uploadingCount:%2,\n "
                             "uploadSuccessCount:%3,\n uploadFailedCount:%4,")
                  .arg(counts.totalCount)
                  .arg(counts.uploadingCount)
                  .arg(counts.successCount)
                  .arg(counts.failedCount));
    // While preparing, rows are still being loaded and listed; a briefly empty waiting list would
    // otherwise end the run before its upload began.
    if (m_status != WechatBackupStatus::preparing)
        calculateIsFinished(counts.successCount, counts.totalCount, counts.uploadingCount);
    // Shows the file being worked on, not the number done: 3 of 10 finished gives 4, and 10 of 10
    // stays at 10.
    const int current = counts.successCount < counts.totalCount ? counts.successCount + 1 : counts.totalCount;
    m_repository.totalCount = counts.totalCount;
    m_repository.currentIndex = current;
    m_repository.successCount = counts.successCount;
    if (m_localFilesSynced && m_delegate)
        m_delegate->backupCountChanged(current, counts.totalCount);
}

void WechatBackupManager::onNetworkChanged(platform::NetworkType type)
{
    // Stored first: the run resumed below checks the network again.
    const std::optional<platform::NetworkType> previous = m_networkType;
    m_networkType = type;
    if (type == platform::NetworkType::mobile) {
        if (m_repository.config.allowBackupWithoutWifiFlag == 0) {
            m_work.start(suspendBackup());
            callbackMessage(QStringLiteral("非WiFi网络，暂停备份"));
        }
    } else if (type == platform::NetworkType::wifi) {
        // Compared with the saved previous type because m_networkType already holds the new one.
        if (previous == platform::NetworkType::mobile)
            m_work.start(resumeBackup());
    }
}

QCoro::Task<> WechatBackupManager::suspendBackup()
{
    if (m_status != WechatBackupStatus::preparing && m_status != WechatBackupStatus::inProgress)
        co_return;
    wechatLog(QStringLiteral("suspend backup"));
    // Leaving preparing is what ends a run still waiting in its checks; stopUpload deals with
    // tasks already handed over.
    setStatus(WechatBackupStatus::suspend);
    m_uploader->stopUpload(true);
}

QCoro::Task<> WechatBackupManager::resumeBackup()
{
    // Suspension is the only state taken up again here, so a network change does not revive a
    // finished or switched-off backup.
    if (m_status != WechatBackupStatus::suspend)
        co_return;
    wechatLog(QStringLiteral("resume backup"));
    co_await startBackup();
}

// Leaves autoBackupFlag untouched. startBackup tests that flag and not this status, so the backup
// stays off only while the flag is 0.
QCoro::Task<> WechatBackupManager::turnOffBackup()
{
    if (m_status == WechatBackupStatus::undefined || m_status == WechatBackupStatus::switchOff)
        co_return;
    wechatLog(QStringLiteral("start turning off backup"));
    setStatus(WechatBackupStatus::switchOff);
    m_uploader->stopUpload(false);
}

QCoro::Task<> WechatBackupManager::retry()
{
    wechatLog(QStringLiteral("retry backup"));
    // The old completion date and position are cleared before the start, even if startBackup then
    // finds a run already going.
    m_repository.setCompletionDate(std::nullopt);
    m_repository.currentIndex = 0;
    co_await startBackup(true);
}

void WechatBackupManager::closeBackupWithoutWiFi()
{
    // A network type not yet known does not equal mobile, so nothing is suspended in that case.
    if (m_networkType == platform::NetworkType::mobile)
        m_work.start(suspendBackup());
}

// The configuration must already allow mobile data when this is called: the resumed run reads it
// in checkNetwork and would otherwise suspend again. An unknown network type passes, since
// checkNetwork then looks it up.
void WechatBackupManager::openBackupWithoutWiFi()
{
    if (m_networkType != platform::NetworkType::none)
        m_work.start(resumeBackup());
}

void WechatBackupManager::didChangeAppLifecycleState(platform::AppLifecycleState state)
{
    // Coming back to the foreground also starts a new run after a finished one; startBackup itself
    // turns the call away while one is active.
    if (state == platform::AppLifecycleState::resumed && FeatureManager::wechatBackupIsEnable())
        m_work.start(startBackup());
}

void WechatBackupManager::onNoSpace()
{
    // After the first report the status has changed, so another one for the same run returns here
    // and the completion date is not moved.
    if (m_status != WechatBackupStatus::inProgress)
        return;
    // The paused rows would keep the run open for good; it ends with what reached the NAS.
    const int success = int(m_dataSource->uploadSuccessList().size());
    // The outcome is set directly because calculateIsFinished would refuse while rows are still
    // waiting or uploading.
    m_repository.setCompletionDate(QDateTime::currentDateTime());
    setStatus(success > 0 ? WechatBackupStatus::partSuccess : WechatBackupStatus::allFailed);
}

// The address is fetched once and reused by later calls. A failed request or an answer that is not
// a string leaves it unset, so the next call asks again.
QCoro::Task<bool> WechatBackupManager::openWXMiniProgram()
{
    QPointer<WechatBackupManager> self(this);
    if (!m_schemeUrl || m_schemeUrl->isEmpty()) {
        // The scheme is asked for this manager's user, as its file requests are.
        HttpClient client = HttpClient::control().forLogin(m_files->login());
        const HttpResponse answer = co_await client.post(QStringLiteral("/nas/user/wxapp/getSchemeCode"));
        if (!self)
            co_return false;
        // As an example of the encoding, "p?t=a b" becomes "p?t=a%20b": the question mark and
        // equals sign stay, the space does not.
        if (answer.isSuccess() && answer.data.typeId() == QMetaType::QString) {
            // Encoded as a whole address: reserved characters stay, everything else is escaped.
            m_schemeUrl = QString::fromLatin1(
                QUrl::toPercentEncoding(answer.data.variant().toString(), QByteArrayLiteral(";,/?:@&=+$!*'()#")));
        }
    }
    if (!m_schemeUrl || m_schemeUrl->isEmpty())
        co_return false;
    if (!s_schemeOpener)
        co_return false;
    s_schemeOpener(*m_schemeUrl);
    // True means that the opener was called, not that the program came up.
    co_return true;
}
