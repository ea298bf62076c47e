#pragma once

#include <QPixmap>
#include <QString>

/**
 * An image of the module's own assets, named as in code ("assets/images/icon_back.png"). Every
 * module image is resolved here, so the assets folder moves in one place.
 */
class PackageAssetImage
{
public:
    explicit PackageAssetImage(QString assetName);

    const QString &assetName() const { return m_assetName; }
    // The file that holds the asset.
    QString path() const;
    // The asset decoded at its own size; a null pixmap when it is missing.
    QPixmap pixmap() const;
    // The asset scaled to the given size (by default keeping its aspect ratio inside it).
    QPixmap pixmap(QSize size, Qt::AspectRatioMode mode = Qt::KeepAspectRatio) const;

    static QString pathOf(const QString &assetName);
    // The folder of the module's assets; NAS_ASSETS_DIR of the build unless set here.
    static QString assetsDir();
    static void setAssetsDir(const QString &dir);

private:
    QString m_assetName;
};
