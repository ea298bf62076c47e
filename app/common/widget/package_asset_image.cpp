/*
 * Resolves asset names to files in the assets folder and loads them through Qt's shared pixmap
 * cache. Both pixmap() forms go through path() and so through pathOf(), which applies the folder.
 */
#include "common/widget/package_asset_image.h"

#include <QPixmapCache>

namespace {
QString s_assetsDir;
const QString kPrefix = QStringLiteral("assets/");
}  // namespace

PackageAssetImage::PackageAssetImage(QString assetName) : m_assetName(std::move(assetName)) {}

QString PackageAssetImage::assetsDir()
{
    // An empty folder means none is set, so setAssetsDir() with an empty string returns to the
    // build's folder.
    if (!s_assetsDir.isEmpty())
        return s_assetsDir;
    return QStringLiteral(NAS_ASSETS_DIR);
}

void PackageAssetImage::setAssetsDir(const QString &dir)
{
    s_assetsDir = dir;
}

QString PackageAssetImage::pathOf(const QString &assetName)
{
    QString relative = assetName;
    if (relative.startsWith(kPrefix))
        relative = relative.mid(kPrefix.size());
    // Asset names come from our own code; still keep them inside the assets folder.
    if (relative.contains(QLatin1String("..")))
        return {};
    return assetsDir() + QLatin1Char('/') + relative;
}

QString PackageAssetImage::path() const
{
    return pathOf(m_assetName);
}

QPixmap PackageAssetImage::pixmap() const
{
    const QString file = path();
    if (file.isEmpty())
        return {};
    QPixmap pm;
    // The key is the full path, so changing the folder does not bring back images of the old one.
    // A failed load is not cached and is tried again next time.
    if (!QPixmapCache::find(file, &pm)) {
        if (pm.load(file))
            QPixmapCache::insert(file, pm);
    }
    return pm;
}

QPixmap PackageAssetImage::pixmap(QSize size, Qt::AspectRatioMode mode) const
{
    const QPixmap pm = pixmap();
    if (pm.isNull() || !size.isValid())
        return pm;
    // The scaled copy is not cached; each call scales the cached original anew.
    return pm.scaled(size, mode, Qt::SmoothTransformation);
}
