/*
 * Builds the backup's NAS folder paths one segment at a time, so the phone-backup root is spelled
 * once and a change there moves the category folders with it.
 */
#include "wechat_data/entity/wechat_backup_path_info.h"

const QString WechatBackupPathInfo::mobileBackupDir = QStringLiteral("/来自：手机备份");

QString WechatBackupPathInfo::wechatBackupDir()
{
    return mobileBackupDir + QStringLiteral("/微信备份");
}

QString WechatBackupPathInfo::imageBackupDir()
{
    return wechatBackupDir() + QStringLiteral("/图片");
}

QString WechatBackupPathInfo::videoBackupDir()
{
    return wechatBackupDir() + QStringLiteral("/视频");
}

QString WechatBackupPathInfo::documentBackupDir()
{
    return wechatBackupDir() + QStringLiteral("/文档");
}

QString WechatBackupPathInfo::otherBackupDir()
{
    return wechatBackupDir() + QStringLiteral("/其他");
}

// Video, for example, gives "/来自：手机备份/微信备份/视频". The switch has no default, which lets the compiler
// warn about a new category; until it has a case, it lands in the folder for other files.
QString WechatBackupPathInfo::categoryDirPath(WechatFileType type)
{
    switch (type) {
        case WechatFileType::image:
            return imageBackupDir();
        case WechatFileType::video:
            return videoBackupDir();
        case WechatFileType::document:
            return documentBackupDir();
        case WechatFileType::other:
            break;
    }
    return otherBackupDir();
}
