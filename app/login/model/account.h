#pragma once

#include "login/model/i_account_mx.h"
#include "login/model/user_info.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// An account or sub-account as the account pages show it.
struct Account : public IAccountMx
{
    QString mobile;
    QString userName;
    QString accountName;
    bool isSub = false;
    bool isOldAccount = false;
    std::optional<QString> avatar;
    std::optional<QString> remarkName;
    std::optional<QString> areaCode;
    std::optional<QString> areaDescription;
    QDateTime createTime = QDateTime::currentDateTime();

    static Account fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
    static Account fromUserInfo(const std::optional<UserInfo> &userInfo, bool isOldAccount, bool isSub,
                                const std::optional<QString> &mobile);

    // The registry tag of a sub-account's controller; none for a main account.
    std::optional<QString> uniqueTag() const;
    // The own avatar, else the area's default avatar, else none.
    std::optional<QString> avatarURL() const;
    QString created() const;
    QString createdComplex() const;

    // Later creation first.
    static bool compareTo(const Account &a, const Account &b);
    bool operator==(const Account &other) const;  // accountName takes no part
    void copyFrom(const Account &other);

    Account account() const override { return *this; }
    bool updateKV(const QString &key, const QVariant &value) override;
};
