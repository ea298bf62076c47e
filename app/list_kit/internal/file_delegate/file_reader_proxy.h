#pragma once

#include <protocol/entity/nas_file.h>

#include <platform/app_info.h>

#include <QCoroTask>
#include <QVariantMap>

#include <optional>

/**
 * Chooses how a document is shown. On iOS the module's own previewers always serve; on Android
 * only inside the regional operator's host app, elsewhere a NAS document is not previewed and a
 * local one goes to another app through the host. The host app's information is read once.
 */
class FileReaderProxy
{
public:
    static FileReaderProxy &instance();

    // Previews a NAS document ("/preview/doc/online"); returns at once.
    void openFileOnline(const NasFile &file);
    // Previews a local document; args holds "filename" and "filePath". Returns at once.
    void openFileLocal(const QVariantMap &args);
    bool supportInnerReader() const;
    bool isDemoApp() const;

private:
    FileReaderProxy();
    QCoro::Task<> openLocalWithHost(QVariantMap args);

    std::optional<platform::AppInfo> m_packageInfo;
};
