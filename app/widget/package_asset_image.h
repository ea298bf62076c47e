#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

/**
 * An image of the module's own assets, named as in code ("assets/images/icon_back.png"). Every
 * module image is resolved here, so the assets folder moves in one place. An image we draw
 * ourselves ships as SVG beside its raster name and is rendered at whatever size and pixel ratio
 * is asked for; the raster file stays as the fallback where no SVG reader is installed.
 */
class PackageAssetImage
{
public:
    explicit PackageAssetImage(QString assetName);

    const QString &assetName() const { return m_assetName; }
    // The file that holds the asset (its SVG twin when there is one and SVG can be read).
    QString path() const;
    // The asset decoded at its own size; a null pixmap when it is missing.
    QPixmap pixmap() const;
    // The asset fitted into a logical size (by default keeping its aspect ratio inside it), with
    // size x ratio device pixels and that device pixel ratio, so it stays crisp on dense screens.
    // A ratio of 0 or less means the application's highest one.
    QPixmap pixmap(QSize size, Qt::AspectRatioMode mode = Qt::KeepAspectRatio, qreal devicePixelRatio = 0) const;
    // An icon that renders the asset at the size and ratio each use asks for.
    QIcon icon() const;

    static QString pathOf(const QString &assetName);
    // The folder of the module's assets; NAS_ASSETS_DIR of the build unless set here.
    static QString assetsDir();
    static void setAssetsDir(const QString &dir);

private:
    QString m_assetName;
};
