#include "common/downloader/download_name_util.h"

#include <platform/platform_os.h>

namespace {

// The extension runs from the last dot to the end; none when there is no dot or the only dot
// opens the name.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

}  // namespace

QString DownloadNameUtil::localDownloadingFileName(const QString &displayName, const QString &key)
{
    return localDownloadedFileName(displayName, key) + QLatin1String(kDownloadingSuffix);
}

QString DownloadNameUtil::localDownloadedFileName(const QString &displayName, const QString &key)
{
    if (platform::Platform::isAndroid())
        return displayName;
    const QString extension = extensionOf(displayName);
    const QString base = displayName.left(displayName.size() - extension.size());
    return base + QLatin1Char('_') + key + extension;
}
