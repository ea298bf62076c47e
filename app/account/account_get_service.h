#pragma once

#include <http/http_response.h>
#include <http/request_scope.h>
#include <login/model/account.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class IAccountMx;
class AccountGetController;
class LoginState;

// Total and used capacity in bytes; either may be unknown.
struct UserVolumeInfo
{
    std::optional<qint64> totalBytes;
    std::optional<qint64> usedBytes;

    bool isEmpty() const { return !totalBytes && !usedBytes; }
    // "used/total"; "" when both are unknown, an unknown side reads as "--".
    QString toFormatText() const;
};

// The state of one controller's sub-account list request.
struct SubAccountRequestBundle
{
    int status = 0;  // 0 none or reset, 1 running, 2 answered
    std::optional<HttpResponse> lastResponse;
    QList<QPointer<AccountGetController>> controllers;
    bool failureShown = false;

    bool isRequestNow() const { return status == 1; }
    bool isCompleted() const { return status == 2; }
    bool isTimeout() const { return lastResponse && lastResponse->code == -5; }
    bool isOffline() const { return lastResponse && lastResponse->code == -6; }
    bool isFail() const { return !lastResponse || lastResponse->code != 200; }
    AccountGetController *operator[](int index) const { return controllers.value(index); }
};

/**
 * The controller of one account: the signed-in user's own (the main controller, self) or one
 * sub-account's. Gives the name and its title, the capacity figures, the capacity left to give
 * away and, for a main account, the sub-account list with one controller per sub-account.
 * Changes are announced through changed(); UI loop only.
 */
class AccountGetController : public QObject
{
    Q_OBJECT
public:
    explicit AccountGetController(QObject *parent = nullptr);
    ~AccountGetController() override;

    void initAccount(IAccountMx *source, bool self = false);
    IAccountMx *accountProxy() const { return m_proxy; }
    Account current() const;
    bool isSub() const { return current().isSub; }
    bool isOldAccount() const { return current().isOldAccount; }
    bool self() const { return m_self; }
    QString nameTitle() const;
    std::optional<QString> nameValue() const;

    const UserVolumeInfo &volumeInfo() const { return m_volumeInfo; }
    int volumeLeft() const { return m_volumeLeft; }
    const SubAccountRequestBundle &requestStatus() const { return m_requests; }
    void setFailureShown() { m_requests.failureShown = true; }

    void updateAccountInfo(const QString &key, const QVariant &value);
    // The loads below are made for `login`'s user (the caller's; nothing goes out once that state
    // has gone or ended).
    QCoro::Task<void> fetchSubAccounts(LoginState *login);
    void tryLoadIfFirst(LoginState *login);
    // The capacity figures as the NAS of `login`'s user answers them (the caller's user: the
    // request carries that user's token only, and none once they have logged out).
    QCoro::Task<void> fetchUserVolumeInfo(LoginState *login);
    QCoro::Task<void> fetchVolumeLeft(LoginState *login);
    // The loads above started as this controller's own work, whoever asked for them.
    void loadSubAccounts(LoginState *login);
    void loadUserVolumeInfo(LoginState *login);
    void loadVolumeLeft(LoginState *login);
    // Forgets a deleted sub-account's controller (the server was asked before).
    void removeSubAccount(const Account &account);

    // The bundle's step on a list answer (public for the list's own tests).
    void updateResponse(const HttpResponse &response);
    void resetRequests();
    // At logout: forgets the sub-accounts, the capacity figures and the capacity left, and drops
    // the answers of loads still running, so the next user sees nothing of this one.
    void clearSession();

signals:
    void changed();
    // The sub-account list request changed: a load started or was answered, the list was reset
    // or lost a row. Emitted before changed().
    void requestStatusChanged();

private:
    void clearAllAccounts();

    IAccountMx *m_proxy = nullptr;
    bool m_self = false;
    UserVolumeInfo m_volumeInfo;
    int m_volumeLeft = -1;
    SubAccountRequestBundle m_requests;
    // A bound sub-account's own record (the controller is its source).
    std::optional<Account> m_subAccount;
    // Bumped by clearSession(); a load that started under an older value drops its answer.
    int m_session = 0;
    RequestScope m_work;
};

/**
 * The permanent account service, registered once at start-up and kept for the whole run. It owns
 * the main controller and the registry of sub-account controllers by tag.
 */
class AccountGetService : public QObject
{
    Q_OBJECT
public:
    // The registered service; nullptr before putAccountService has run.
    static AccountGetService *find();

    AccountGetController *mainController() const { return m_main; }
    AccountGetController *controller(const QString &tag) const { return m_byTag.value(tag); }
    void registerController(const QString &tag, AccountGetController *controller);
    void removeController(const QString &tag);

private:
    friend QCoro::Task<void> putAccountService();
    AccountGetService();

    QPointer<AccountGetController> m_main;
    QHash<QString, QPointer<AccountGetController>> m_byTag;
};

// Registers the account service; completes once it is registered. A second call keeps the first.
QCoro::Task<void> putAccountService();
// The signed-in user's controller; nullptr before the service is registered.
AccountGetController *findMainAccount();
