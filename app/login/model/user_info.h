#pragma once

#include "login/model/json_fields.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The user record of the account service (also built from sub-account list entries).
struct UserInfo
{
    std::optional<QString> mobile;
    std::optional<QString> password;   // encrypted, as the service keeps it
    std::optional<qint64> createTime;  // ms since the epoch
    std::optional<qint64> updateTime;
    std::optional<int> status;
    std::optional<bool> bizopen;
    std::optional<bool> master;
    std::optional<QString> bizId;
    std::optional<QString> account;
    std::optional<qint64> capacity;
    std::optional<qint64> province;
    std::optional<qint64> city;
    std::optional<QString> decryptedPassword;  // cache of decryptedPwd()
    std::optional<QString> regionCode;
    std::optional<QString> regionCodeName;
    std::optional<QString> userName;
    int isMaster = 0;                       // 1 marks a sub-account
    std::optional<int> isOldFamilyAccount;  // 1 marks an old family account

    static Decoded<UserInfo> fromJson(const QVariantMap &json);
    QVariantMap toJson() const;

    // A JSON text is decoded first; a map is read; anything else, or a record that fails, gives none.
    static std::optional<UserInfo> parseFromJson(const QVariant &value);
    // Entries that give nothing are skipped; a value that is no list (or list text) gives an empty list.
    static QList<UserInfo> parseListFromJson(const QVariant &value, bool fromSubAccountList);
    static std::optional<QString> safetyToString(const QVariant &value);

    /**
     * The password in clear, "" when there is none or it cannot be decrypted. The key is the
     * mobile of the user the record is of, followed by the deployment's key suffix (a setting the
     * caller reads).
     * Completes without suspending and caches the result in this record.
     */
    QCoro::Task<QString> decryptedPwd(QString mobile, QString keySuffix);

    // The encryption matching decryptedPwd(), for the fake account service and tests.
    static QString encryptPassword(const QString &clear, const QString &keyText);
};
