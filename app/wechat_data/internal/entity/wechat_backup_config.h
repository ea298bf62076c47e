#pragma once

#include <QString>

#include <optional>

/**
 * The chat-file backup's stored settings: the two switches (1 on, 0 off; any other non-zero value
 * also counts as on), the start of the last stored listing and the end of the last run, both in
 * milliseconds since the epoch (0 = never).
 */
struct WechatBackupConfig
{
    qint64 autoBackupFlag = 0;
    qint64 allowBackupWithoutWifiFlag = 0;
    qint64 localWechatFileSyncTime = 0;
    qint64 lastBackupCompletionTime = 0;

    // One object with the four keys in this order, integers only.
    QString toJson() const;
    // Reads the stored text. A key that is missing or not an integer counts as 0, so one damaged
    // value never locks the settings; nullopt when the text is no JSON object at all.
    static std::optional<WechatBackupConfig> fromJson(const QString &text);

    bool operator==(const WechatBackupConfig &) const = default;
};
