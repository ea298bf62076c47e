/*
 * Builds the account record from stored JSON or from a server user record, and derives the tag,
 * avatar and date texts from it. Edits by key run through the JSON form: the record is written to
 * a map, one entry is replaced, and the map is read back over the record. A new field therefore
 * has to be added to fromJson, toJson and copyFrom together, or an edit of some other field would
 * lose it or leave it stale.
 */
#include "login/model/account.h"

#include "login/repository/area_lbs_manager.h"

#include <QCryptographicHash>

namespace {
QString textOr(const QVariantMap &json, const char *key)
{
    // Only a real text is taken; a number or null reads as empty rather than being converted.
    const QVariant v = json.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
}  // namespace

Account Account::fromJson(const QVariantMap &json)
{
    Account a;
    a.mobile = textOr(json, "mobile");
    a.userName = textOr(json, "userName");
    a.accountName = textOr(json, "accountName");
    a.isSub = json.value(QStringLiteral("isSub")).toBool();
    a.isOldAccount = json.value(QStringLiteral("isOldAccount")).toBool();
    a.avatar = textOr(json, "avatar");
    a.remarkName = textOr(json, "remarkName");
    a.areaCode = textOr(json, "areaCode");
    a.areaDescription = textOr(json, "areaDescription");
    const auto ms = JsonFields::asInt(json.value(QStringLiteral("createTime")));
    // A time of 0 is a valid value and gives the epoch; only an unreadable one falls back to now.
    a.createTime = ms ? QDateTime::fromMSecsSinceEpoch(*ms) : QDateTime::currentDateTime();
    return a;
}

QVariantMap Account::toJson() const
{
    return {{QStringLiteral("isSub"), isSub},
            {QStringLiteral("isOldAccount"), isOldAccount},
            {QStringLiteral("mobile"), mobile},
            {QStringLiteral("userName"), userName},
            {QStringLiteral("accountName"), accountName},
            {QStringLiteral("avatar"), avatar.value_or(QString())},
            {QStringLiteral("remarkName"), remarkName.value_or(QString())},
            {QStringLiteral("areaCode"), areaCode.value_or(QString())},
            {QStringLiteral("areaDescription"), areaDescription.value_or(QString())},
            {QStringLiteral("createTime"), createTime.toMSecsSinceEpoch()}};
}

Account Account::fromUserInfo(const std::optional<UserInfo> &userInfo, bool isOldAccount, bool isSub,
                              const std::optional<QString> &mobile)
{
    Account a;
    // The passed mobile wins over the record's account: with "138" passed and "139" in the record,
    // "138" is shown. With neither, it is empty.
    const std::optional<QString> shownMobile = mobile ? mobile : (userInfo ? userInfo->account : std::nullopt);
    a.mobile = shownMobile.value_or(QString());
    a.accountName = a.mobile;
    const std::optional<QString> name = userInfo ? userInfo->userName : std::nullopt;
    a.userName = name.value_or(a.mobile);
    // Unlike userName, this falls back to the passed mobile only, so it stays unset when there is
    // neither a name nor a passed mobile.
    a.remarkName = name ? name : mobile;
    a.avatar = QString();
    a.areaCode = userInfo && userInfo->regionCode ? *userInfo->regionCode : QString();
    a.areaDescription = userInfo && userInfo->regionCodeName ? *userInfo->regionCodeName : QString();
    a.createTime = userInfo && userInfo->createTime ? QDateTime::fromMSecsSinceEpoch(*userInfo->createTime)
                                                    : QDateTime::currentDateTime();
    a.isSub = isSub;
    a.isOldAccount = isOldAccount;
    return a;
}

std::optional<QString> Account::uniqueTag() const
{
    if (!isSub)
        return std::nullopt;
    // The tag depends on the mobile alone, so equal mobiles give the same 32 hex digits, and
    // changing the mobile changes the tag.
    return QString::fromLatin1(
        QCryptographicHash::hash((mobile + QStringLiteral("##ControllerTAG")).toUtf8(), QCryptographicHash::Md5)
            .toHex());
}

std::optional<QString> Account::avatarURL() const
{
    // fromJson stores a missing avatar as an empty text, so being set is not enough to count as an
    // own avatar.
    if (avatar && !avatar->isEmpty())
        return avatar;
    const auto &config = AreaLbsManager::instance().config;
    if (config && config->avatar)
        return config->avatar;
    return std::nullopt;
}

QString Account::created() const
{
    return createTime.toString(QStringLiteral("yyyy-MM-dd"));
}

QString Account::createdComplex() const
{
    return createTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool Account::compareTo(const Account &a, const Account &b)
{
    // Strictly later, so equal times order neither way, as a sort comparison requires.
    return a.createTime > b.createTime;
}

bool Account::operator==(const Account &o) const
{
    // An unset optional differs from one holding an empty text, so a record may compare unequal to
    // its own JSON round trip.
    return mobile == o.mobile && userName == o.userName && isSub == o.isSub && isOldAccount == o.isOldAccount &&
           avatar == o.avatar && remarkName == o.remarkName && areaCode == o.areaCode &&
           areaDescription == o.areaDescription && createTime == o.createTime;
}

void Account::copyFrom(const Account &o)
{
    mobile = o.mobile;
    userName = o.userName;
    accountName = o.accountName;
    isSub = o.isSub;
    isOldAccount = o.isOldAccount;
    avatar = o.avatar;
    remarkName = o.remarkName;
    areaCode = o.areaCode;
    areaDescription = o.areaDescription;
    createTime = o.createTime;
}

bool Account::updateKV(const QString &key, const QVariant &value)
{
    QVariantMap json = toJson();
    // Compared in JSON form, where an unset optional reads as empty text: setting an unset avatar
    // to "" changes nothing and answers false.
    if (json.value(key) == value)
        return false;
    json.insert(key, value);
    copyFrom(fromJson(json));
    return true;
}
