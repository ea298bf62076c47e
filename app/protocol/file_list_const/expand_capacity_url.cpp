#include "protocol/file_list_const/file_list_const.h"

#include "protocol/ext/ordered_json.h"

#include <core/config/config.h>
#include <core/utils/encrypt_util.h>

#include <QDateTime>

std::optional<QString> buildExpandCapacityURL(const std::optional<QString> &deviceNo)
{
    const QByteArray json =
        writeJsonObject({{QStringLiteral("deviceno"), deviceNo.value_or(QString())},
                         {QStringLiteral("time"), QString::number(QDateTime::currentMSecsSinceEpoch())}});
    const std::optional<QString> encrypted = ZvEncryptUtils::aesEncrypt(QString::fromUtf8(json));
    if (!encrypted)
        return std::nullopt;
    // One character per cipher byte: its code is the byte.
    const QByteArray body = encrypted->toLatin1().toHex();
    const QString prefix =
        Config::expandCapacityShopLoginUrl() + QStringLiteral("?target=") + Config::expandCapacityTargetCode();
    const QString address = prefix + QStringLiteral("&body=") + QString::fromLatin1(body);
    // The body signs the user in at the shop: it stays out of the log.
    filePrint(QStringLiteral(">>> text: ") + QString::fromUtf8(json) + QStringLiteral(", weshopURL: ") + prefix +
              QStringLiteral("&body=***"));
    return address;
}
