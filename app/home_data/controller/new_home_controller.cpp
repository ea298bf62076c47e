/*
 * Collects what the home page shows (account summary, notices, accounts in use, banners) and makes
 * the folders some features need. onInit() starts the requests; their answers are merged into
 * members, and updated() tells the page to read them again. Failures worth showing go out through
 * responseErrorChanged instead. The coroutines may outlive the controller, so they hold the HTTP
 * clients by shared pointer and check a weak pointer to the controller before touching members
 * after a wait.
 */
#include "home_data/controller/new_home_controller.h"

#include "home_data/controller/system_notice_controller.h"
#include "home_data/entity/has_items_change.h"
#include "home_data/entity/h_print.h"
#include "home_data/http/system_http_client.h"

#include <account/account_get_service.h>
#include <login/feature/feature_manager.h>
#include <login/repository/login_state.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>

#include <utility>

namespace {
const QString kOk = QStringLiteral("0");
// Both folder-creating paths count this answer to a create request as success.
const QString kExists = QStringLiteral("12051");
}  // namespace

NewHomeController::NewHomeController(LoginState *login, QObject *parent)
    : QObject(parent)
    , m_login(login)
    , m_files(std::make_shared<FileHttpClient>(login))
    , m_system(std::make_shared<SystemHttpClient>(login))
{
    m_accountProxy = findMainAccount();
    // Collected here already, so the page can read the known account figures before a request has
    // been answered.
    m_uiState = collectAccountUiState();
    m_sysController = new SystemNoticeController(login, this);
    m_noticeListener =
        connect(m_sysController, &SystemNoticeController::updated, this, &NewHomeController::mirrorNoticeController);
}

NewHomeController::~NewHomeController()
{
    onClose();
}

AccountGetController *NewHomeController::accountController() const
{
    return m_accountProxy;
}

// Call it once the listeners are connected, since signals sent before that are lost to them. QCoro
// tasks run at once up to their first suspension, so fetchVolumeInfo() has recorded the account
// key before the account listener is connected.
void NewHomeController::onInit()
{
    m_work.start(fetchVolumeInfo());
    if (m_accountProxy) {
        m_accountListener = connect(m_accountProxy, &AccountGetController::changed, this, [this] {
            // Only a changed account asks the NAS again: the volume answer itself notifies too.
            if (m_accountProxy && m_seenAccount == accountKey(m_accountProxy->current())) {
                // The same account may still bring new volume figures, so the summary is collected
                // again without a request.
                updateUiState(collectAccountUiState());
                return;
            }
            hPrint(QStringLiteral("listen account.data change"));
            m_work.start(fetchVolumeInfo());
        });
    }
    m_work.start(fetchSystemNotices());
    m_work.start(fetchSystemBanners());
    m_work.start(fetchUsingAccount());
    m_work.start(initSmartAlbumIfNeed());
}

// Also runs from the destructor; the flag makes a second call do nothing.
void NewHomeController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    disconnect(m_accountListener);
    disconnect(m_noticeListener);
}

// Identifies an account by the fields that matter here. The two flags share one number from 0 to
// 3: a sub account that is also an old one gives 1 * 2 + 1 = 3.
QStringList NewHomeController::accountKey(const Account &account)
{
    // Not the whole record: an account without a creation time reads a new one at every call.
    return {account.mobile, account.userName, account.avatarURL().value_or(QString()),
            QString::number(int(account.isSub) * 2 + int(account.isOldAccount))};
}

AccountUiState NewHomeController::collectAccountUiState() const
{
    AccountUiState state;
    if (!m_accountProxy)
        return state;
    const Account account = m_accountProxy->current();
    state.mobile = AccountUiState::maskMobile(account.mobile);
    state.avatar = account.avatarURL();
    state.capacityTotal = m_accountProxy->volumeInfo().totalBytes;
    state.capacityUsed = m_accountProxy->volumeInfo().usedBytes;
    return state;
}

void NewHomeController::updateUiState(const AccountUiState &state)
{
    // Equal states stay silent, so repeated account notifications don't make the page redraw.
    if (state == m_uiState)
        return;
    m_uiState = state;
    emit updated();
}

QCoro::Task<void> NewHomeController::fetchVolumeInfo()
{
    QPointer<NewHomeController> self(this);
    QPointer<AccountGetController> account = m_accountProxy;
    if (!account)
        co_return;
    // Recorded before the request: the notification its answer causes then finds a matching key
    // and doesn't start another fetch, which would loop.
    m_seenAccount = accountKey(account->current());
    co_await account->fetchUserVolumeInfo(m_login);
    // Either object may have been destroyed during the wait.
    if (!self || !account)
        co_return;
    updateUiState(collectAccountUiState());
}

// Copies the notice controller's lists and sends at most one updated() for both.
void NewHomeController::mirrorNoticeController()
{
    bool changed = false;
    if (hasItemsChange(m_notices, m_sysController->notices())) {
        m_notices = m_sysController->notices();
        changed = true;
    }
    // The page is never left with an empty list after a mirror; one placeholder entry stands in
    // for no notices.
    if (m_notices.isEmpty()) {
        m_notices.append(kEmptyNotice());
        changed = true;
    }
    if (hasItemsChange(m_usingAccounts, m_sysController->usingAccounts())) {
        m_usingAccounts = m_sysController->usingAccounts();
        changed = true;
    }
    if (changed)
        emit updated();
}

QCoro::Task<void> NewHomeController::fetchSystemNotices()
{
    co_await m_sysController->fetchSystemNotice();
}

QCoro::Task<void> NewHomeController::fetchUsingAccount()
{
    co_await m_sysController->fetchUsingAccount();
}

// Cycles through three pictures by position: index 0 gives "01", index 2 "03", and index 3 starts
// again at "01".
QString NewHomeController::bannerImage(int index)
{
    return QString::fromLatin1(kBannerImagePrefix) + QString::asprintf("%02d", index % 3 + 1) + QStringLiteral(".png");
}

NewHomeController::BannerSlot NewHomeController::bannerSlot() const
{
    if (!m_banners.isEmpty())
        return BannerSlot::shown;
    // Before the first answer the space is kept for banners; after an answer without any it is
    // given up.
    return m_bannersAnswered ? BannerSlot::none : BannerSlot::reserved;
}

QCoro::Task<void> NewHomeController::fetchSystemBanners()
{
    QPointer<NewHomeController> self(this);
    const std::shared_ptr<SystemHttpClient> system = m_system;
    auto answer = co_await system->fetchSystemBanners();
    if (!self)
        co_return;
    if (!answer.isSuccess()) {
        // Only a failure as the first answer notifies, because it turns the slot from reserved to
        // none. A later failure keeps the banners already loaded and changes nothing.
        if (!std::exchange(m_bannersAnswered, true))
            emit updated();
        co_return;
    }
    m_bannersAnswered = true;
    m_banners.clear();
    for (int i = 0; i < answer.data->size(); ++i) {
        // Works on a copy, which gets its local picture by its place in the answer.
        SystemBannerEntity banner = answer.data->at(i);
        banner.localImage = bannerImage(i);
        m_banners.append(banner);
    }
    emit updated();
}

// A missing or non-numeric code is sent on without a number, so listeners are still told of the
// failure.
void NewHomeController::reportCode(const std::optional<QString> &code)
{
    bool ok = false;
    const int value = code.value_or(QString()).toInt(&ok);
    m_responseError.code = ok ? std::optional<int>(value) : std::nullopt;
    emit responseErrorChanged(m_responseError);
}

void NewHomeController::reportStartCheck(const std::optional<QString> &code)
{
    bool ok = false;
    const int value = code.value_or(QString()).toInt(&ok);
    // At start, a positive code is only logged. Zero, negative, missing and non-numeric codes go
    // on to the listeners: "7" is logged, "-5" is reported.
    if (ok && value > 0) {
        hPrint(QStringLiteral("smart album check refused: "), value);
        return;
    }
    reportCode(code);
}

// Returns true only when the folder is known to be there, found or just created. A feature that
// isn't in the feature list ends the call before a request is made.
QCoro::Task<bool> NewHomeController::ensureDir(QString featureKey, QString folder)
{
    QPointer<NewHomeController> self(this);
    if (!FeatureManager::featureList().contains(featureKey))
        co_return false;
    // Held weakly, since the controller and its request scope may go during a wait; a later
    // request then gets null.
    const QPointer<CancelToken> token(m_work.token());
    const std::shared_ptr<FileHttpClient> files = m_files;
    const DirExistResponse exists = co_await files->isDirExist(folder, token.data());
    if (!self)
        co_return false;
    if (!exists.success()) {
        reportCode(exists.errorCode);
        co_return false;
    }
    // A successful answer without a value says nothing about the folder, so nothing is created.
    if (!exists.data)
        co_return false;
    if (*exists.data)
        co_return true;
    const NasVoidResponse created = co_await files->createDir(folder, token.data());
    if (!self)
        co_return false;
    // A folder made meanwhile (by another request) is there all the same.
    if (created.success() || created.errorCode == kExists)
        co_return true;
    reportCode(created.errorCode);
    co_return false;
}

QCoro::Task<bool> NewHomeController::ensureReviewDIR()
{
    co_return co_await ensureDir(QStringLiteral("cloud_review"), QStringLiteral("/Halvo"));
}

QCoro::Task<bool> NewHomeController::ensureShareSpaceDIR()
{
    co_return co_await ensureDir(QStringLiteral("share_space"), QStringLiteral("/homeshare"));
}

// Unlike the feature folders, this one is set up by its own request, and a check that answers
// without a value counts as not there.
QCoro::Task<bool> NewHomeController::initSmartAlbumIfNeed()
{
    QPointer<NewHomeController> self(this);
    const QPointer<CancelToken> token(m_work.token());
    const std::shared_ptr<FileHttpClient> files = m_files;
    const DirExistResponse exists = co_await files->isDirExist(kSmartAlbumDir, token.data());
    if (!self)
        co_return false;
    if (!exists.success()) {
        // Both failures here go through the start filter, because this runs unasked when the page
        // opens.
        reportStartCheck(exists.errorCode);
        co_return false;
    }
    if (exists.data.value_or(false))
        co_return true;
    const OpenAIResponse init = co_await files->initSmartAlbum(token.data());
    if (!self)
        co_return false;
    if (init.success())
        co_return true;
    reportStartCheck(init.errorCode);
    co_return false;
}

// Creates a folder on request and returns the result as a code instead of signalling an error. It
// uses no members after its first wait: the client, the token pointer and the path are all held by
// the coroutine, so it needs no check that the controller is alive.
QCoro::Task<NasResult> NewHomeController::handleCreateDir(QString path)
{
    // Maps two request codes to the caller's own ("-6" to "2", "-5" to "1", both without a
    // message); other codes pass through with their message.
    const auto failed = [](const std::optional<QString> &code, const std::optional<QString> &message) {
        if (code == QStringLiteral("-6"))
            return NasResult{QStringLiteral("2"), {}};
        if (code == QStringLiteral("-5"))
            return NasResult{QStringLiteral("1"), {}};
        return NasResult{code.value_or(QString()), message.value_or(QString())};
    };
    const QPointer<CancelToken> token(m_work.token());
    const std::shared_ptr<FileHttpClient> files = m_files;
    const DirExistResponse exists = co_await files->isDirExist(path, token.data());
    if (!exists.success())
        co_return failed(exists.errorCode, exists.errorMsg);
    // A folder found by the check is refused with "5", while one that appears between the check
    // and the create request counts as success below.
    if (exists.data.value_or(false))
        co_return NasResult{QStringLiteral("5"), {}};
    const NasVoidResponse created = co_await files->createDir(path, token.data());
    if (created.success() || created.errorCode == kExists)
        co_return NasResult{kOk, {}};
    co_return failed(created.errorCode, created.errorMsg);
}

// The returned function ends the subscription. It may be called after the controller is gone, when
// the connection has already ended with it and there is nothing left to do.
std::function<void()> NewHomeController::addResponseErrorSubscriber(
    std::function<void(const HomeResponseError &)> callback)
{
    const QMetaObject::Connection connection =
        connect(this, &NewHomeController::responseErrorChanged, this, std::move(callback));
    QPointer<NewHomeController> self(this);
    return [self, connection] {
        if (self)
            QObject::disconnect(connection);
    };
}
