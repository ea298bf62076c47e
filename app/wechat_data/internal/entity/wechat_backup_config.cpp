/*
 * Turns the backup's settings into one JSON text and back. Writing fills a fixed template, while
 * reading goes through Qt's JSON parser and checks each number on its own.
 */
#include "wechat_data/internal/entity/wechat_backup_config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

qint64 wechatConfigInteger(const QJsonObject &object, const QString &key)
{
    // A missing key gives an undefined value, which is no double and so ends as 0, just like a
    // string or a bool.
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    // 1.5 truncates to 1, differs and gives 0, while 1.0 passes as 1. The range test has to
    // precede the cast, since converting a double outside qint64's range is undefined.
    const double number = value.toDouble();
    // Integers only: a fraction or a value past 2^53 is not one of ours.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return 0;
    return qint64(number);
}

}  // namespace

QString WechatBackupConfig::toJson() const
{
    // Written by hand: the key order is part of the stored form.
    return QStringLiteral(
               "{\"autoBackupFlag\":%1,\"allowBackupWithoutWifiFlag\":%2,\"localWechatFileSyncTime\":%3,"
               "\"lastBackupCompletionTime\":%4}")
        .arg(autoBackupFlag)
        .arg(allowBackupWithoutWifiFlag)
        .arg(localWechatFileSyncTime)
        .arg(lastBackupCompletionTime);
}

std::optional<WechatBackupConfig> WechatBackupConfig::fromJson(const QString &text)
{
    QJsonParseError error;
    // Valid JSON is not enough: "[1]" parses without an error but is no object.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    WechatBackupConfig config;
    config.autoBackupFlag = wechatConfigInteger(object, QStringLiteral("autoBackupFlag"));
    config.allowBackupWithoutWifiFlag = wechatConfigInteger(object, QStringLiteral("allowBackupWithoutWifiFlag"));
    config.localWechatFileSyncTime = wechatConfigInteger(object, QStringLiteral("localWechatFileSyncTime"));
    config.lastBackupCompletionTime = wechatConfigInteger(object, QStringLiteral("lastBackupCompletionTime"));
    return config;
}
