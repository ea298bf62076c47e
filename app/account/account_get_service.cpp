/*
 * Keeps one controller for the main account and one for each sub-account, the latter found by tag
 * in a process-wide service. The main controller fetches the sub-account list, and updateResponse
 * matches it against the registered controllers, reusing, creating and deleting them. Requests are
 * coroutines: each notes m_session before it waits and drops its answer if the controller is gone
 * or the session has changed by then. Views follow the state through the changed and
 * requestStatusChanged signals.
 */
#include "account/account_get_service.h"

#include "account/auth_manager.h"

#include <core/json/safety_json.h>
#include <login/feature/feature_manager.h>
#include <login/model/i_account_mx.h>
#include <login/model/user_info.h>
#include <protocol/entity/volume_info_entity.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>

#include <algorithm>

namespace {
// Null until putAccountService has run, so users of find() have to handle a missing service.
AccountGetService *s_service = nullptr;
}

QString UserVolumeInfo::toFormatText() const
{
    if (isEmpty())
        return QString();
    // An unknown half shows as "--", so a known total with no known use reads "--/" followed by
    // the total.
    const QString used = usedBytes ? formatCacheSize(*usedBytes) : QStringLiteral("--");
    const QString total = totalBytes ? formatCapacity(*totalBytes) : QStringLiteral("--");
    return used + QLatin1Char('/') + total;
}

AccountGetController::AccountGetController(QObject *parent) : QObject(parent) {}

AccountGetController::~AccountGetController()
{
    if (!isSub())
        clearAllAccounts();
}

void AccountGetController::initAccount(IAccountMx *source, bool self)
{
    m_self = self;
    // A sub-account controller keeps its own copy of the record it was given.
    if (!self && source) {
        m_subAccount = source->account();
        // m_proxy points into this controller's own copy, so the source may be short-lived, as the
        // list elements in updateResponse are. Later updateAccountInfo calls change the copy, not
        // the source.
        m_proxy = &*m_subAccount;
    } else {
        m_subAccount.reset();
        // Here the source is borrowed, not copied, and has to stay alive for as long as this
        // controller points to it. With a null source, current() gives a default Account.
        m_proxy = source;
    }
    emit changed();
}

Account AccountGetController::current() const
{
    return m_proxy ? m_proxy->account() : Account();
}

QString AccountGetController::nameTitle() const
{
    return m_self ? QStringLiteral("用户名") : QStringLiteral("备注名");
}

std::optional<QString> AccountGetController::nameValue() const
{
    const Account account = current();
    if (m_self)
        return account.userName;
    return account.remarkName;
}

void AccountGetController::updateAccountInfo(const QString &key, const QVariant &value)
{
    if (m_proxy)
        m_proxy->updateKV(key, value);
    emit changed();
}

QCoro::Task<void> AccountGetController::fetchSubAccounts(LoginState *login)
{
    if (isSub() || !FeatureManager::accountManageIsEnable() || m_requests.isRequestNow())
        co_return;
    QPointer<AccountGetController> self(this);
    const int session = m_session;
    // Set before the wait, together with the signals, so that observers see the request as running
    // while the answer is still on its way.
    m_requests.status = 1;
    m_requests.failureShown = false;
    emit requestStatusChanged();
    emit changed();
    const HttpResponse answer = co_await AuthManager::fetchSubAccounts(login);
    // The controller may have been destroyed during the wait, so self is tested before any member
    // is read. After a session change the status is left alone, because clearSession has already
    // reset it.
    if (!self || m_session != session)
        co_return;
    updateResponse(answer);
    emit requestStatusChanged();
    emit changed();
}

void AccountGetController::updateResponse(const HttpResponse &response)
{
    m_requests.status = 2;
    m_requests.lastResponse = response;
    // A failed answer is recorded, but the controllers of the last good load stay. A successful
    // one whose data is not a user list removes them all.
    if (!response.isSuccess())
        return;
    if (!response.data.canConvert<QList<UserInfo>>()) {
        clearAllAccounts();
        return;
    }
    QList<Account> accounts;
    for (const UserInfo &info : response.data.value<QList<UserInfo>>())
        accounts.append(Account::fromUserInfo(info, info.isOldFamilyAccount == 1, info.isMaster == 1, info.mobile));
    // Accounts that compare as equal keep the order in which the server sent them.
    std::stable_sort(accounts.begin(), accounts.end(), Account::compareTo);
    AccountGetService *service = AccountGetService::find();
    QList<QPointer<AccountGetController>> fresh;
    for (Account &account : accounts) {
        const QString tag = account.uniqueTag().value_or(QString());
        AccountGetController *existing = service ? service->controller(tag) : nullptr;
        if (existing) {
            existing->initAccount(&account, false);
            // Taking a reused controller off the old list saves it from clearAllAccounts below.
            // With A and B loaded and an answer of B and C, B is updated in place, C is created,
            // only A is deleted, and the new list is B, C.
            m_requests.controllers.removeAll(QPointer<AccountGetController>(existing));
            fresh.append(existing);
        } else {
            // Without a service the new controller has no parent, and clearAllAccounts then
            // deletes it directly.
            auto *created = new AccountGetController(service);
            created->initAccount(&account, false);
            if (service)
                service->registerController(tag, created);
            fresh.append(created);
        }
    }
    clearAllAccounts();
    m_requests.controllers = fresh;
}

void AccountGetController::clearAllAccounts()
{
    AccountGetService *service = AccountGetService::find();
    const auto controllers = m_requests.controllers;
    m_requests.controllers.clear();
    for (const auto &controller : controllers) {
        if (!controller)
            continue;
        // The tag comes from the controller's present record, so the service finds the controller
        // only while that record still gives the tag it was registered under.
        const QString tag = controller->current().uniqueTag().value_or(QString());
        if (service)
            service->removeController(tag);
        else
            controller->deleteLater();
    }
}

void AccountGetController::resetRequests()
{
    m_requests.lastResponse.reset();
    m_requests.status = 0;
    clearAllAccounts();
    emit requestStatusChanged();
    emit changed();
}

void AccountGetController::clearSession()
{
    // Makes the answers of requests still in flight stale: each of them compares this number with
    // the one it noted before waiting.
    ++m_session;
    m_volumeInfo = UserVolumeInfo();
    m_volumeLeft = -1;
    m_requests.failureShown = false;
    // Comes last because it emits changed, and by then the volume fields must already be cleared
    // for the views that read them.
    resetRequests();
}

void AccountGetController::removeSubAccount(const Account &account)
{
    AccountGetService *service = AccountGetService::find();
    // Runs from the end so that removeAt does not shift entries that are still to be visited.
    for (int i = m_requests.controllers.size() - 1; i >= 0; --i) {
        AccountGetController *controller = m_requests.controllers[i];
        if (controller && controller->current() == account) {
            m_requests.controllers.removeAt(i);
            if (service)
                service->removeController(account.uniqueTag().value_or(QString()));
        }
    }
    emit requestStatusChanged();
    emit changed();
}

void AccountGetController::tryLoadIfFirst(LoginState *login)
{
    if (m_requests.isFail())
        loadSubAccounts(login);
}

void AccountGetController::loadSubAccounts(LoginState *login)
{
    m_work.start(fetchSubAccounts(login));
}

void AccountGetController::loadUserVolumeInfo(LoginState *login)
{
    m_work.start(fetchUserVolumeInfo(login));
}

void AccountGetController::loadVolumeLeft(LoginState *login)
{
    m_work.start(fetchVolumeLeft(login));
}

QCoro::Task<void> AccountGetController::fetchUserVolumeInfo(LoginState *login)
{
    QPointer<AccountGetController> self(this);
    const int session = m_session;
    // Copied before the wait, so the answer is read with the flags of the account it was requested
    // for, even if initAccount replaces the record meanwhile.
    const Account account = current();
    FileHttpClient files(login);
    std::optional<VolumeInfoEntity> volume;
    if (m_self)
        volume = co_await files.getVolumeInfo(m_work.token());
    else
        volume = co_await files.getSubVolumeInfo(account.mobile, m_work.token());
    // Without a volume the earlier figures stay as they are and no signal is sent.
    if (!self || m_session != session || !volume)
        co_return;
    UserVolumeInfo info;
    if (account.isOldAccount) {
        if (m_self && !account.isSub) {
            // For one's own old account size and userSize come first, and capacity and
            // capacityUsed fill in for them. The branch below for other old accounts has no such
            // fallback.
            info.totalBytes = volume->size ? volume->size : volume->capacity;
            info.usedBytes = volume->userSize ? volume->userSize : volume->capacityUsed;
        } else {
            info.totalBytes = volume->size;
            info.usedBytes = volume->userSize;
        }
    } else {
        // Total from "capacity", used from "capacityUsed", for one's own account and a
        // sub-account alike: the two members mean the same in both answers.
        info.totalBytes = volume->capacity;
        info.usedBytes = volume->capacityUsed;
    }
    m_volumeInfo = info;
    emit changed();
}

QCoro::Task<void> AccountGetController::fetchVolumeLeft(LoginState *login)
{
    QPointer<AccountGetController> self(this);
    const int session = m_session;
    // -1 means unknown. It stays after a failed answer or when residueCapacity is not an integer,
    // for example text or a double, and changed is emitted in those cases too.
    m_volumeLeft = -1;
    const HttpResponse answer = co_await AuthManager::fetchResidueCapacity(login, m_work.token());
    if (!self || m_session != session)
        co_return;
    if (answer.isSuccess()) {
        const auto map = safetyParseMap(answer.data);
        const QVariant left = map ? map->value(QStringLiteral("residueCapacity")) : QVariant();
        const int type = left.typeId();
        if (type == QMetaType::Int || type == QMetaType::LongLong)
            m_volumeLeft = left.toInt();
    }
    emit changed();
}

AccountGetService::AccountGetService()
{
    m_main = new AccountGetController(this);
}

AccountGetService *AccountGetService::find()
{
    return s_service;
}

void AccountGetService::registerController(const QString &tag, AccountGetController *controller)
{
    // A tag has one controller: a different one registered under it is deleted, while registering
    // the same one again does no harm. deleteLater waits for the event loop, so code still running
    // in the old controller can finish.
    if (AccountGetController *old = m_byTag.value(tag); old && old != controller)
        old->deleteLater();
    controller->setParent(this);
    m_byTag.insert(tag, controller);
}

void AccountGetService::removeController(const QString &tag)
{
    // take() removes the entry at once, so lookups stop finding the controller before it is really
    // deleted. An unknown tag does nothing.
    if (AccountGetController *controller = m_byTag.take(tag))
        controller->deleteLater();
}

QCoro::Task<void> putAccountService()
{
    // Calling this again keeps the existing service and its controllers.
    if (!s_service)
        s_service = new AccountGetService();
    co_return;
}

AccountGetController *findMainAccount()
{
    return s_service ? s_service->mainController() : nullptr;
}
