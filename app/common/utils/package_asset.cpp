/*
 * Turns an asset name into a file path under NAS_ASSETS_DIR and loads its pixmap.
 */
#include "common/utils/package_asset.h"

NasAssetImage::NasAssetImage(QString assetName) : m_assetName(std::move(assetName)) {}

QString NasAssetImage::path() const
{
    QString name = m_assetName;
    // "assets/images/a.png" becomes "images/a.png": 7 is the length of the prefix.
    if (name.startsWith(QLatin1String("assets/")))
        name = name.mid(7);
    return QStringLiteral(NAS_ASSETS_DIR) + QLatin1Char('/') + name;
}

QPixmap NasAssetImage::pixmap() const
{
    return QPixmap(path());
}
