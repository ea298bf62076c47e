#pragma once

#include "module/upload/upload_transport.h"

class SMBConnectManager;

/**
 * Uploads straight into the NAS share through the SMB plug-in. The helper sets the connection
 * manager of the moment before every use; without one every operation fails (no exception).
 */
class UploadTransportSamba : public UploadTransport
{
public:
    void setConnectManager(SMBConnectManager *manager) { m_manager = manager; }
    SMBConnectManager *connectManager() const { return m_manager; }

    QCoro::Task<UploadPieceResult> upload(QString taskId, Progress progress, QString localPath,
                                          std::shared_ptr<UploadPieceEntity> piece,
                                          std::shared_ptr<TaskProxyBase> proxy, UploadModelData row) override;
    QCoro::Task<bool> renameRemoteFile(UploadModelData row) override;
    QCoro::Task<bool> fileExist(QString directory, QString fileName) override;

    // The directory, "/" unless it ends with one, then the name without one leading "/".
    static QString composeFilepath(const QString &directory, const QString &name);

private:
    SMBConnectManager *m_manager = nullptr;
};
