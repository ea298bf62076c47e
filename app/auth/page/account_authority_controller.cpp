/*
 * Holds the access rights of accounts on one folder and answers what the signed-in user may do
 * there. Controllers are registered by folder path, so the static checks can find the one for a
 * list's current directory. fetchAccounts() loads the sub-accounts, whose status change leads to
 * initAccountsAuthority() and then to fetchAccountAuthority(), which reads the folder's rights. A
 * sub-account can also reach that last step through checkAuthority(). Results are announced by
 * changed(), and the coroutines test whether the controller still exists after waiting.
 */
#include "auth/page/account_authority_controller.h"

#include <account/account_get_service.h>
#include <login/feature/feature_manager.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>
#include <protocol/entity/file_result.h>
#include <protocol/entity/nas_file.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/file_http_client.h>
#include <vmodel/file_list_vmodel.h>

namespace {
// Controllers by the folder they were made for.
QHash<QString, QPointer<AccountAuthorityController>> &registry()
{
    // The registry does not own its entries: each controller belongs to its QObject parent, and a
    // destroyed one reads as null.
    static QHash<QString, QPointer<AccountAuthorityController>> controllers;
    return controllers;
}

// Without a main account this is false, so the static checks treat the user as not being a
// sub-account.
bool mainIsSub()
{
    AccountGetController *main = findMainAccount();
    return main && main->isSub();
}
}  // namespace

// These words are sent to the NAS by updateAccountAuthorityType() and read back by
// authorityFromName(), so the two functions must agree.
QString authorityMask(AuthoritySettingType type)
{
    switch (type) {
        case AuthoritySettingType::none:
            return QStringLiteral("none");
        case AuthoritySettingType::read:
            return QStringLiteral("read");
        case AuthoritySettingType::full:
            break;
    }
    return QStringLiteral("full");
}

QString authorityLabel(AuthoritySettingType type)
{
    switch (type) {
        case AuthoritySettingType::none:
            return QStringLiteral("无权限");
        case AuthoritySettingType::read:
            return QStringLiteral("只读");
        case AuthoritySettingType::full:
            break;
    }
    return QStringLiteral("读写");
}

// Any other name, including the empty one used for a missing mask, counts as full.
AuthoritySettingType authorityFromName(const QString &name)
{
    if (name == QLatin1String("none"))
        return AuthoritySettingType::none;
    if (name == QLatin1String("read"))
        return AuthoritySettingType::read;
    return AuthoritySettingType::full;
}

// Returns an empty string for allowed, when there is nothing to tell the user.
QString authorityDeniedText(AuthorityCheck check)
{
    switch (check) {
        case AuthorityCheck::noRightOnFile:
            return QStringLiteral("您暂无该文件的权限，无法查看");
        case AuthorityCheck::noRightOnFolder:
            return QStringLiteral("您暂无该文件夹的权限，无法查看");
        case AuthorityCheck::allowed:
            break;
    }
    return {};
}

QString authorityUpdateText(AuthorityUpdate update)
{
    switch (update) {
        case AuthorityUpdate::subAccountFolder:
            return QStringLiteral("暂不支持主账号对子账号创建的文件夹进行权限设置");
        case AuthorityUpdate::failed:
            return QStringLiteral("设置失败，请重试");
        case AuthorityUpdate::updated:
            break;
    }
    return {};
}

AccountAuthorityController::AccountAuthorityController(QString directoryPath, LoginState *login, QObject *parent)
    : QObject(parent)
    , m_directoryPath(std::move(directoryPath))
    , m_login(login)
    , m_files(std::make_shared<FileHttpClient>(login))
    , m_mainAccount(findMainAccount())
{
}

AccountAuthorityController::~AccountAuthorityController()
{
    onClose();
}

AccountAuthorityController *AccountAuthorityController::put(const QString &directoryPath, QObject *owner,
                                                            LoginState *login)
{
    // A controller of another user's is not answered: its rights are not this user's.
    if (AccountAuthorityController *existing = find(directoryPath); existing && existing->m_login == login)
        return existing;
    // When another user's controller holds this path, the new one takes its place in the registry;
    // the old one lives on with its parent.
    auto *controller = new AccountAuthorityController(directoryPath, login, owner);
    registry().insert(directoryPath, controller);
    return controller;
}

AccountAuthorityController *AccountAuthorityController::find(const QString &directoryPath)
{
    return registry().value(directoryPath);
}

// Runs from the destructor as well and may be called earlier by hand, so the second run must do
// nothing.
void AccountAuthorityController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    QObject::disconnect(m_subscription);
    auto &controllers = registry();
    // A replaced controller finds its successor under the path and must leave that entry in place.
    if (controllers.value(m_directoryPath) == this)
        controllers.remove(m_directoryPath);
}

// An account with no entry for this folder is taken to have full rights.
AuthoritySettingType AccountAuthorityController::typeWithAccount(const Account &account) const
{
    return m_authorityByMobile.value(account.mobile, AuthoritySettingType::full);
}

QString AccountAuthorityController::textWithAccount(const Account &account) const
{
    return authorityLabel(typeWithAccount(account));
}

bool AccountAuthorityController::selectWithAccount(const Account &account, AuthoritySettingType type) const
{
    return typeWithAccount(account) == type;
}

bool AccountAuthorityController::signedInIsSub() const
{
    return m_mainAccount && m_mainAccount->isSub();
}

bool AccountAuthorityController::hasAuthority() const
{
    if (!signedInIsSub())
        return true;
    // Being able to read is not enough here: a sub-account needs full rights to change the
    // folder's content.
    return m_myAuthority == AuthoritySettingType::full;
}

void AccountAuthorityController::setFetching(bool fetching)
{
    if (m_fetching == fetching)
        return;
    m_fetching = fetching;
    emit fetchingChanged(fetching);
}

void AccountAuthorityController::fetchAccounts()
{
    if (m_closed || !m_mainAccount)
        return;
    setFetching(true);
    // One subscription per controller, made after the load's start so the first change it sees
    // is that load's answer.
    QObject::disconnect(m_subscription);
    m_mainAccount->loadSubAccounts(m_login);
    m_subscription = connect(m_mainAccount, &AccountGetController::requestStatusChanged, this,
                             &AccountAuthorityController::initAccountsAuthority);
    // Without a list load running (a sub-account, the feature off) no answer comes to end the
    // fetching.
    if (!m_mainAccount->requestStatus().isRequestNow())
        setFetching(false);
}

// Rebuilds the account list on each status change and sets every listed account to full. The
// rights read next override that, so an account the NAS does not list stays at full.
void AccountAuthorityController::initAccountsAuthority()
{
    if (m_closed || !m_mainAccount)
        return;
    m_accounts.clear();
    for (const auto &controller : m_mainAccount->requestStatus().controllers) {
        if (!controller)
            continue;
        const Account account = controller->current();
        m_accounts.append(account);
        m_authorityByMobile.insert(account.mobile, AuthoritySettingType::full);
    }
    m_work.start(fetchAccountAuthority());
}

QCoro::Task<void> AccountAuthorityController::fetchAccountAuthority()
{
    QPointer<AccountAuthorityController> self(this);
    // The coroutine keeps its own share of the client, so the client outlives this controller if
    // that goes during the request.
    const std::shared_ptr<FileHttpClient> files = m_files;
    const FileAuthListResponse answer = co_await files->fileAuthList(m_directoryPath, m_work.token());
    if (!self)
        co_return;
    if (answer.errorCode == QStringLiteral("0") && answer.data) {
        // The user the controller was made for, not whoever signed in while the rights were read.
        const QString me = m_login ? m_login->account().accountName : QString();
        // The names in the answer serve as keys of the map that typeWithAccount() searches by
        // mobile number. The user's own right is found by account name instead.
        for (const FileAuthInfo &entry : answer.data->list) {
            const QString user = entry.userName.value_or(QString());
            const AuthoritySettingType type = authorityFromName(entry.mask.value_or(QString()));
            m_authorityByMobile.insert(user, type);
            // The test for a present name matters when me is empty because the login has gone: a
            // nameless entry would otherwise match it.
            if (entry.userName && user == me)
                m_myAuthority = type;
        }
        emit changed();
    } else if (signedInIsSub()) {
        // Rights that cannot be read give a sub-account nothing in this folder.
        m_myAuthority = AuthoritySettingType::none;
        emit changed();
    }
    // Reached after success and failure alike, so the fetching state ends in both. A failed read
    // for a main account leaves the rights as they were and emits no changed().
    setFetching(false);
    emit authorityFetched();
}

// Only a sub-account's rights are read from the NAS here; for a main account this finishes without
// a request.
QCoro::Task<void> AccountAuthorityController::checkAuthority()
{
    if (signedInIsSub())
        co_await fetchAccountAuthority();
}

QCoro::Task<AuthorityCheck> AccountAuthorityController::checkEntryAuthority(NasFile file)
{
    // An entry that does not say whether it is a file is treated as a folder, which only affects
    // the wording of the refusal.
    const bool isFile = file.isFile.value_or(false);
    const AuthorityCheck refused = isFile ? AuthorityCheck::noRightOnFile : AuthorityCheck::noRightOnFolder;
    QPointer<AccountAuthorityController> self(this);
    co_await checkAuthority();
    // If the controller went during the wait, its rights can no longer be read, so the entry is
    // refused.
    if (!self)
        co_return refused;
    // Read-only rights are enough to open an entry, unlike hasAuthority(), which asks for full
    // rights.
    co_return m_myAuthority == AuthoritySettingType::none ? refused : AuthorityCheck::allowed;
}

QCoro::Task<AuthorityUpdate> AccountAuthorityController::updateAccountAuthorityType(Account account,
                                                                                    AuthoritySettingType type)
{
    QPointer<AccountAuthorityController> self(this);
    const std::shared_ptr<FileHttpClient> files = m_files;
    const NasVoidResponse answer =
        co_await files->updateFileAuth(m_directoryPath, account.mobile, authorityMask(type), m_work.token());
    if (answer.errorCode == QStringLiteral("0")) {
        // The map changes only after the NAS has accepted the new right, so a refusal needs no
        // rollback. The caller still gets updated if the controller has gone by then.
        if (self) {
            m_authorityByMobile.insert(account.mobile, type);
            emit changed();
        }
        co_return AuthorityUpdate::updated;
    }
    // This code gets its own result so that authorityUpdateText() can explain the refusal instead
    // of asking for a retry.
    if (answer.errorCode == QStringLiteral("12051"))
        co_return AuthorityUpdate::subAccountFolder;
    co_return AuthorityUpdate::failed;
}

// In the public space root a sub-account may create nothing. Below it, a sub-account needs a
// registered controller for the current folder with full rights; with none registered the answer
// is no. Outside the public space creation is allowed.
bool AccountAuthorityController::canCreateFolder(const FileListVModel &vmodel)
{
    if (vmodel.isPublicSpaceRoot())
        return !mainIsSub();
    if (vmodel.underPublicSpace()) {
        if (!mainIsSub())
            return true;
        // A sub-account acts only where its rights were read and allow it.
        const AccountAuthorityController *controller = find(vmodel.currentDirectory().value_or(QString()));
        return controller && controller->hasAuthority();
    }
    return true;
}

FolderAdditions AccountAuthorityController::folderAdditions(const FileListVModel &vmodel)
{
    FolderAdditions adds;
    adds.uploads = canCreateFolder(vmodel);
    adds.newFolder = adds.uploads;
    // Cloud review depends on the feature switch and the area, not on the rights in the folder.
    adds.cloudReview = FeatureManager::isCloudReviewEnable() && !AreaLbsManager::instance().isChongqing();
    return adds;
}

bool AccountAuthorityController::shouldShowAuthoritySetting(const FileListVModel &vmodel)
{
    return shouldShowAuthoritySetting(vmodel.directory());
}

bool AccountAuthorityController::shouldShowMoreBtn(const FileListVModel &vmodel)
{
    return shouldShowMoreBtn(vmodel.directory());
}

// Rights are set only from the public space root, and only by a user who is not a sub-account.
bool AccountAuthorityController::shouldShowAuthoritySetting(const std::optional<QString> &folder)
{
    return isPublicSpaceRootDIR(toSimplePath(folder)) && !mainIsSub();
}

// Differs from shouldShowAuthoritySetting() outside the public space root, where this one answers
// true.
bool AccountAuthorityController::shouldShowMoreBtn(const std::optional<QString> &folder)
{
    if (isPublicSpaceRootDIR(toSimplePath(folder)))
        return !mainIsSub();
    return true;
}

bool AccountAuthorityController::isOldAccount()
{
    AccountGetController *main = findMainAccount();
    return main && main->isOldAccount();
}
