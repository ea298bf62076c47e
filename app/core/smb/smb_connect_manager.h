#pragma once

#include "core/internal/smb/nas_smb_response.h"
#include "core/smb/smb_constants.h"

#include <login/model/smb_connect_conf.h>

#include <QCoroTask>

#include <functional>

class Dunmora;

/**
 * The SMB client for one set of settings, given once: every call goes to the host those settings
 * name, with their credentials. connect and disconnect answer a plain success; the rest pass the
 * plug-in's response on.
 */
class SMBConnectManager
{
public:
    SMBConnectManager(Dunmora &client, SMBConnectConf conf);

    QString host() const { return m_conf.host.value_or(QString()); }
    QString username() const { return m_conf.username.value_or(QString()); }
    QString pwd() const { return m_conf.pwd.value_or(QString()); }
    QString sharename() const { return m_conf.sharename.value_or(QString()); }
    const SMBConnectConf &conf() const { return m_conf; }

    // A channel failure is logged and counts as false.
    QCoro::Task<bool> connect();
    QCoro::Task<bool> disconnect(bool permanent);
    QCoro::Task<SmbCallResult> checkFileExistForPath(QString path);
    QCoro::Task<SmbCallResult> changeFileName(QString sourcePath, QString targetPath);
    QCoro::Task<SmbCallResult> startUploadTaskForPath(QString taskId, QString nasFilePath, QString path,
                                                      qint64 offset, qint64 size,
                                                      std::function<void(qint64, qint64)> onProgress);
    QCoro::Task<SmbCallResult> startDownloadTask(QString taskId, QString nasFilePath, QString path, qint64 offset,
                                                 qint64 size, std::function<void(qint64, qint64)> onProgress);
    QCoro::Task<SmbCallResult> cancelTask(TaskCategory category, QString taskId);

private:
    Dunmora &m_client;
    const SMBConnectConf m_conf;
};
