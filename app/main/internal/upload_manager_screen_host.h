#pragma once

#include <http/request_scope.h>

#include <upload/upload_manager_host.h>

/**
 * The upload manager's questions answered on screen: the upload permission through
 * PermissionProxy and alerts as a one-button dialog over the current page.
 */
class UploadManagerScreenHost : public UploadManagerHost
{
public:
    // Installs the process-wide instance; later calls do nothing.
    static void install();

    QCoro::Task<bool> checkUploadPermission(std::optional<FileKind> kind) override;
    void alert(const QString &title, const QString &text) override;

private:
    RequestScope m_work;
};
