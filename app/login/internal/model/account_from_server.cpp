/*
 * Turns one sub-account list entry into a user record in two steps: a lenient read that leaves bad
 * fields unset, then a check that must pass before mapping.
 */
#include "login/internal/model/account_from_server.h"

#include <QJsonDocument>

AccountFromServer AccountFromServer::fromJson(const QVariant &entry)
{
    QVariant v = entry;
    if (v.typeId() == QMetaType::QString)
        v = QJsonDocument::fromJson(v.toString().toUtf8()).toVariant();
    AccountFromServer a;
    // Text that is no JSON object also ends here; the returned entry has no mobiles, so
    // verifyPass() refuses it.
    if (v.typeId() != QMetaType::QVariantMap)
        return a;
    const QVariantMap m = v.toMap();
    JsonFields f(m);
    a.masterMobile = f.optString(QStringLiteral("masterMobile"));
    a.mobile = f.optString(QStringLiteral("mobile"));
    a.userNote = f.optString(QStringLiteral("userNote"));
    bool ok = false;
    // Going through text accepts a number or a decimal text alike; "abc" fails and takes the
    // current time.
    const qint64 ms = m.value(QStringLiteral("createTime")).toString().toLongLong(&ok);
    a.createTime = ok ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime::currentDateTime();
    return a;
}

bool AccountFromServer::verifyPass() const
{
    return masterMobile && !masterMobile->isEmpty() && mobile && !mobile->isEmpty() && createTime;
}

std::optional<UserInfo> AccountFromServer::mapToUserInfo() const
{
    if (!verifyPass())
        return std::nullopt;
    UserInfo u;
    u.mobile = mobile;
    u.account = mobile;
    u.createTime = createTime->toMSecsSinceEpoch();
    // An empty note counts as none, so the mobile is shown instead.
    u.userName = userNote && !userNote->isEmpty() ? *userNote : *mobile;
    u.isMaster = 1;
    return u;
}
