#pragma once

#include "wechat_data/internal/entity/wechat_backup_status.h"

#include <QObject>
#include <QString>

/**
 * What the chat-file backup engine reports to the page attached to it: status changes, progress
 * (the 1-based file being uploaded and the total) and user messages shown as toasts.
 */
class WechatBackupDelegate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void backupStatusChanged(WechatBackupStatus status) = 0;
    virtual void backupCountChanged(int current, int total) = 0;
    virtual void backupMessageSend(const QString &message) = 0;
};
