#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * What the upload manager needs from the screens above the transfer layer: the upload permission
 * and a modal alert. Start-up installs the real one; without one (headless use) every permission
 * is granted and alerts are only logged. The installed host must outlive every manager.
 */
class UploadManagerHost
{
public:
    // The kind of files a permission is asked for; absent asks for no particular kind.
    enum class FileKind { image, video, audio, any };

    virtual ~UploadManagerHost() = default;
    // False when the user refused.
    virtual QCoro::Task<bool> checkUploadPermission(std::optional<FileKind> kind) = 0;
    // One button, "知道了"; returns at once.
    virtual void alert(const QString &title, const QString &text) = 0;

    static void install(UploadManagerHost *host);
    static UploadManagerHost *installed();
};
