#pragma once

#include <http/request_scope.h>

#include <login/model/account.h>
#include <login/repository/login_state.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class AccountGetController;
class FileHttpClient;
class FileListVModel;
class NasFile;

// A sub-account's right on a folder of the shared space; the order is the one the NAS uses.
enum class AuthoritySettingType { none, full, read };

// "none", "full" or "read", the text the NAS takes as a right.
QString authorityMask(AuthoritySettingType type);
// "无权限", "读写" or "只读".
QString authorityLabel(AuthoritySettingType type);
// A right read from the NAS: "none" and "read" as such, every other text as full.
AuthoritySettingType authorityFromName(const QString &name);

// Whether the signed-in user may open an entry of the folder.
enum class AuthorityCheck { allowed, noRightOnFile, noRightOnFolder };
// The toast of a refusal; empty for allowed.
QString authorityDeniedText(AuthorityCheck check);

// How changing a sub-account's right ended.
enum class AuthorityUpdate {
    updated,
    subAccountFolder,  // the NAS refuses rights on a folder a sub-account made
    failed,
};
// The toast of a failed change; empty for updated.
QString authorityUpdateText(AuthorityUpdate update);

// What the "+" of a folder list may offer in the open folder.
struct FolderAdditions
{
    bool uploads = false;      // photos, videos and files uploaded into the folder
    bool newFolder = false;    // a folder made in it
    bool cloudReview = false;  // the camera's recordings, copied to the NAS (not into this folder)
    // Nothing to offer: no "+" at all.
    bool none() const { return !uploads && !newFolder && !cloudReview; }
};

/**
 * The sub-accounts' rights on one folder of the shared space, and the signed-in user's own right
 * there when that user is a sub-account. One controller per folder: it reads and changes the rights
 * of the folder it was made for, and callers register it under that folder's path.
 *
 * A sub-account whose own right cannot be read counts as having none: it may neither act in the
 * folder nor open it. The main account always may. The subscription to the main controller's list
 * that fetchAccounts() starts is one per controller and ends when the controller closes.
 * It shows nothing itself: it reports outcomes and whether it is fetching, and its page shows them.
 */
class AccountAuthorityController : public QObject
{
    Q_OBJECT
public:
    // login: the user whose folder rights are read and set; the requests carry that user's token only.
    AccountAuthorityController(QString directoryPath, LoginState *login, QObject *parent = nullptr);
    ~AccountAuthorityController() override;

    // Registers a controller for the folder, owned by owner (it closes with it); a controller
    // already registered for that folder and user is kept and answered.
    static AccountAuthorityController *put(const QString &directoryPath, QObject *owner, LoginState *login);
    // The controller registered for the folder; nullptr when there is none.
    static AccountAuthorityController *find(const QString &directoryPath);

    const QString &directoryPath() const { return m_directoryPath; }
    const QList<Account> &accounts() const { return m_accounts; }
    const QHash<QString, AuthoritySettingType> &authorityByMobile() const { return m_authorityByMobile; }
    AuthoritySettingType myAuthority() const { return m_myAuthority; }

    AuthoritySettingType typeWithAccount(const Account &account) const;
    QString textWithAccount(const Account &account) const;
    bool selectWithAccount(const Account &account, AuthoritySettingType type) const;
    bool hasAuthority() const;

    // Starts the main controller's sub-account load and reads the rights again on each change of
    // that load; fetching() holds until the rights are read or when no load starts.
    void fetchAccounts();
    bool fetching() const { return m_fetching; }
    // Reads a sub-account's own right again first; the main account may always.
    QCoro::Task<AuthorityCheck> checkEntryAuthority(NasFile file);
    // Reads the signed-in sub-account's own right on the folder again (nothing for the main
    // account); hasAuthority() answers from it afterwards.
    QCoro::Task<void> checkAuthority();
    QCoro::Task<AuthorityUpdate> updateAccountAuthorityType(Account account, AuthoritySettingType type);

    // What the folder list offers in the shared space; the rights come from the controller
    // registered for the list's current folder.
    static bool canCreateFolder(const FileListVModel &vmodel);
    // Uploads and a new folder both write into the open folder, so both follow canCreateFolder.
    static FolderAdditions folderAdditions(const FileListVModel &vmodel);
    static bool shouldShowAuthoritySetting(const FileListVModel &vmodel);
    static bool shouldShowMoreBtn(const FileListVModel &vmodel);
    // The same for an item by the folder it lies in (a search lists items of many folders).
    static bool shouldShowAuthoritySetting(const std::optional<QString> &folder);
    static bool shouldShowMoreBtn(const std::optional<QString> &folder);
    static bool isOldAccount();

    void onClose();

signals:
    // The rights shown changed.
    void changed();
    // A rights read finished (successful or not).
    void authorityFetched();
    // fetching() changed: the page shows or hides its loading overlay.
    void fetchingChanged(bool fetching);

private:
    void setFetching(bool fetching);
    void initAccountsAuthority();
    QCoro::Task<void> fetchAccountAuthority();
    bool signedInIsSub() const;

    QString m_directoryPath;
    QPointer<LoginState> m_login;
    std::shared_ptr<FileHttpClient> m_files;
    QHash<QString, AuthoritySettingType> m_authorityByMobile;
    QList<Account> m_accounts;
    QPointer<AccountGetController> m_mainAccount;
    AuthoritySettingType m_myAuthority = AuthoritySettingType::full;
    // The one subscription to the main controller's list; ended by onClose().
    QMetaObject::Connection m_subscription;
    bool m_closed = false;
    bool m_fetching = false;
    RequestScope m_work;
};
