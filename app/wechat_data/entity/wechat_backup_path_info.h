#pragma once

#include <QString>

// The category of a chat file, and so its backup folder.
enum class WechatFileType { image = 0, video = 1, document = 2, other = 3 };

/**
 * The chat-file backup's folders on the NAS: one root below the phone-backup folder and one
 * folder per category. The instance the engine owns remembers that the root exists once it was
 * found or made; category folders are always looked up again.
 */
class WechatBackupPathInfo
{
public:
    static const QString mobileBackupDir;
    static QString wechatBackupDir();
    static QString imageBackupDir();
    static QString videoBackupDir();
    static QString documentBackupDir();
    static QString otherBackupDir();
    static QString categoryDirPath(WechatFileType type);

    bool categoryDirExist(WechatFileType) const { return false; }

    bool wechatBackupDirExist = false;
};
