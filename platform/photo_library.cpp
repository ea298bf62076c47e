#include "platform/photo_library.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

PhotoLibrary &PhotoLibrary::instance()
{
    static PhotoLibrary library;
    return library;
}

QString PhotoLibrary::folder() const
{
    return m_folder.isEmpty() ? AppPaths::documentsDir() + QStringLiteral("/PhotoLibrary") : m_folder;
}

void PhotoLibrary::setFolder(const QString &folder)
{
    m_folder = folder;
}

bool PhotoLibrary::saveImage(const QString &path)
{
    const QFileInfo source(path);
    if (!source.isFile())
        return false;
    QDir dir(folder());
    if (!dir.exists() && !QDir().mkpath(dir.path()))
        return false;
    // The album never overwrites: a taken name gets a counter.
    QString name = source.fileName();
    for (int i = 1; dir.exists(name); ++i)
        name = source.completeBaseName() + QStringLiteral("_%1.").arg(i) + source.suffix();
    return QFile::copy(path, dir.filePath(name));
}

QString PhotoLibrary::exportAsset(const QString &assetId, const QString &targetFolder) const
{
    // An identifier is a bare name: nothing outside the album is ever read.
    if (assetId.isEmpty() || assetId.contains(QLatin1Char('/')) || assetId.contains(QLatin1Char('\\')) ||
        assetId.contains(QChar(0)) || assetId == QLatin1String(".") || assetId == QLatin1String(".."))
        return {};
    const QString source = QDir(folder()).filePath(assetId);
    if (!QFileInfo(source).isFile() || !QDir().mkpath(targetFolder))
        return {};
    const QString target = QDir(targetFolder).filePath(assetId);
    QFile::remove(target);
    return QFile::copy(source, target) ? target : QString();
}

QStringList PhotoLibrary::savedFiles() const
{
    return QDir(folder()).entryList(QDir::Files, QDir::Name);
}

}  // namespace platform
