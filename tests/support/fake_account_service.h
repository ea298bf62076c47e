#pragma once

#include "tests/support/fake_operator.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace testsupport {

// One row of the fake account table.
struct FakeAccount
{
    QString mobile;
    QString password;  // in clear; the service compares what it decrypts against it
    QString areaNo = QStringLiteral("110000");
    int status = 3;        // 0 unavailable, 1 needs activation, 3 active, 5 suspended, 6 moving, 7 cancelled
    QString masterMobile;  // set for a sub-account
    QString userName;
    QString userNote;
    QStringList features;
    qint64 createTime = 1700000000000;
    qint64 preCapacity = 0;        // a sub-account's quota in GB
    std::optional<int> oldFamily;  // "isOldFamilyAccount" of the user record, left out when none
};

/**
 * The operator's account service on a FakeOperator: location info with the area configuration,
 * the password key (it keeps the key it gave each mobile and decrypts the password it receives
 * with it, so a wrong encryption fails as a wrong password), password and code sign-in, the
 * mobile-only token of the test servers, status, user information (its "forwardUrl" is the fake
 * transfer server), activation and its codes, sub-accounts, capacity, the token code and the
 * album token. Accounts live in a table the test edits; one demo account is ready. A sign-in makes
 * that account the operator's current one with fresh tokens. Thread-safe.
 */
class FakeAccountService
{
public:
    static constexpr const char *kDemoMobile = "13800000000";
    static constexpr const char *kDemoPassword = "Vantorix@2024";
    static constexpr const char *kDemoToken = "demo-auth-code";
    static constexpr const char *kRegisterCode = "246810";

    explicit FakeAccountService(FakeOperator &op);
    ~FakeAccountService();

    void putAccount(const FakeAccount &account);
    std::optional<FakeAccount> account(const QString &mobile) const;
    // An authorisation code from the host that signs in as this mobile.
    void addAuthCode(const QString &code, const QString &mobile);
    // How the user record carries the password ("password" of "nas/user/info"); empty: not at all.
    void setPasswordCipher(std::function<QString(const QString &clear, const QString &mobile)> cipher);
    // The clear password the last login or activation decrypted; empty when it could not.
    QString lastDecryptedPassword() const;
    QString keyGivenTo(const QString &mobile) const;
    // The area configuration answered for the next requests leaves out this key.
    void setOmittedConfigKey(const QString &key);
    // The area configuration answered for the next requests carries this text under the key.
    void setConfigText(const QString &key, const QString &value);
    int residueCapacity = 100;

private:
    FakeResponse areaInfo(const RecordedRequest &r);
    FakeResponse key(const RecordedRequest &r);
    FakeResponse login(const RecordedRequest &r);
    FakeResponse byCode(const RecordedRequest &r);
    FakeResponse byMobile(const RecordedRequest &r);
    FakeResponse status(const RecordedRequest &r);
    FakeResponse userInfo(const RecordedRequest &r);
    FakeResponse sendCode(const RecordedRequest &r);
    FakeResponse registerAccount(const RecordedRequest &r);
    FakeResponse subAccounts(const RecordedRequest &r);
    FakeResponse addSubAccount(const RecordedRequest &r);
    FakeResponse editSubAccount(const RecordedRequest &r);
    FakeResponse deleteSubAccount(const RecordedRequest &r);
    FakeResponse editUserInfo(const RecordedRequest &r);
    // Makes the account current with fresh tokens and answers the sign-in (call unlocked).
    FakeResponse signIn(const FakeAccount &account);
    QString decrypt(const QString &mobile, const QString &cipher);  // call with the mutex held

    FakeOperator &m_op;
    mutable QMutex m_mutex;  // guards everything below
    QHash<QString, FakeAccount> m_accounts;
    QHash<QString, QString> m_authCodes;
    QHash<QString, QString> m_keys;
    QHash<QString, QString> m_codes;  // verification codes sent, by mobile
    QString m_lastDecrypted;
    QString m_omittedConfigKey;
    QHash<QString, QString> m_configTexts;
    std::function<QString(const QString &, const QString &)> m_cipher;
    // Its handlers on the operator's servers; closed first thing in the destructor, so none runs
    // while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
