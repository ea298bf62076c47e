#pragma once

#include "upload/internal/upload_transport.h"

#include <functional>

class SMBConnectManager;

/**
 * Uploads straight into the NAS share through the SMB plug-in. The SMB state listener replaces
 * its connection manager whenever the settings change, so no manager is held across a wait: each
 * call, each step after a wait and a piece's cancel ask the source for the manager of the moment.
 * Without one every operation fails (no exception). Nothing of the transport is touched after a
 * wait, so a transport dropped with its uploader cannot be reached by a piece still in flight.
 */
class UploadTransportSamba : public UploadTransport
{
public:
    using ManagerSource = std::function<SMBConnectManager *()>;

    void setConnectManagerSource(ManagerSource source) { m_source = std::move(source); }
    SMBConnectManager *connectManager() const { return m_source ? m_source() : nullptr; }

    QCoro::Task<UploadPieceResult> upload(QString taskId, Progress progress, QString localPath,
                                          std::shared_ptr<UploadPieceEntity> piece,
                                          std::shared_ptr<TaskProxyBase> proxy, UploadModelData row) override;
    QCoro::Task<RenameOutcome> renameRemoteFile(UploadModelData row) override;
    QCoro::Task<bool> fileExist(QString directory, QString fileName) override;

    // The directory, "/" unless it ends with one, then the name without one leading "/".
    static QString composeFilepath(const QString &directory, const QString &name);

private:
    static QCoro::Task<bool> fileExistWith(ManagerSource source, QString directory, QString fileName);

    ManagerSource m_source;
};
