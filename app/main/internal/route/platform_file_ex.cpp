/*
 * Builds a file record from the text the host passes, after turning it into a local path and
 * checking that it names an existing regular file.
 */
#include "main/internal/route/platform_file_ex.h"

#include <platform/platform_os.h>

#include <QFileInfo>
#include <QUrl>

QString PlatformFileEx::getFileName(const QString &path)
{
    // "/a/b.txt" gives "b.txt"; a path ending in "/" gives an empty name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QCoro::Task<std::optional<platform::PlatformFile>> PlatformFileEx::fromFileURI(QString text)
{
    QString path = text;
    // Elsewhere the text is already a plain path and is used unchanged.
    if (platform::Platform::isAndroid()) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            co_return std::nullopt;
        path = url.toLocalFile();
    }
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        co_return std::nullopt;
    co_return platform::PlatformFile{path, getFileName(path), info.size()};
}
