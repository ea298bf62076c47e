/*
 * Turns asset names into file paths, and those into pixmaps or icons. Loading goes through
 * pathOf(), which prefers an SVG beside the raster file, so callers never choose a format. Pixmaps
 * are kept in QPixmapCache and icons in a process-wide table, both keyed by the resolved path, so
 * a changed assets folder leads to new entries.
 */
#include "widget/package_asset_image.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPixmapCache>

namespace {
QString s_assetsDir;
const QString kPrefix = QStringLiteral("assets/");

bool svgReadable()
{
    static const bool readable = QImageReader::supportedImageFormats().contains("svg");
    return readable;
}

QString svgTwin(const QString &file)
{
    if (!svgReadable() || file.endsWith(QLatin1String(".svg")))
        return {};
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot counts only after the last slash: a/b.png gives a/b.svg, while a.d/b gives a.d/b.svg.
    const QString twin = (dot > file.lastIndexOf(QLatin1Char('/')) ? file.left(dot) : file) + QStringLiteral(".svg");
    return QFileInfo::exists(twin) ? twin : QString();
}

}  // namespace

PackageAssetImage::PackageAssetImage(QString assetName) : m_assetName(std::move(assetName)) {}

QString PackageAssetImage::assetsDir()
{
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
    const QString file = assetsDir() + QLatin1Char('/') + relative;
    const QString twin = svgTwin(file);
    return twin.isEmpty() ? file : twin;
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
    if (!QPixmapCache::find(file, &pm)) {
        // Only a successful load is cached, so a missing file is tried again on the next call.
        if (pm.load(file))
            QPixmapCache::insert(file, pm);
    }
    return pm;
}

QPixmap PackageAssetImage::pixmap(QSize size, Qt::AspectRatioMode mode, qreal devicePixelRatio) const
{
    if (!size.isValid())
        return pixmap();
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    const QString file = path();
    if (file.isEmpty())
        return {};
    // The ratio is in the key because one logical size needs different pixels on another screen.
    const QString key =
        QStringLiteral("%1@%2x%3/%4/%5").arg(file).arg(size.width()).arg(size.height()).arg(int(mode)).arg(ratio);
    QPixmap out;
    if (QPixmapCache::find(key, &out))
        return out;

    QImageReader reader(file);
    const QSize own = reader.size();
    if (!own.isValid())
        return {};
    const QSize fitted = own.scaled(size, mode);
    // A 100x50 image asked for at 40x40 is fitted to 40x20, which at ratio 2 is 80x40 device
    // pixels. The 1x1 bound keeps a very thin image from rounding to nothing.
    const QSize device = (QSizeF(fitted) * ratio).toSize().expandedTo(QSize(1, 1));
    QImage image;
    if (file.endsWith(QLatin1String(".svg"))) {
        // Vector: drawn straight at the device size.
        reader.setScaledSize(device);
        image = reader.read();
    } else {
        image = reader.read();
        // The aspect ratio can be ignored here because device already has the fitted shape.
        if (!image.isNull() && image.size() != device)
            image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (image.isNull())
        return {};
    out = QPixmap::fromImage(std::move(image));
    // Without this the pixmap would be laid out at its device size, twice too large at ratio 2.
    out.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, out);
    return out;
}

QIcon PackageAssetImage::icon() const
{
    const QString file = path();
    if (file.isEmpty())
        return {};
    // One icon per file for the process: its vector is read once, and each size it is drawn at is
    // rendered once and kept by the icon, however many pages show it.
    static QMutex lock;
    static QHash<QString, QIcon> icons;
    // Held through the return, so the icon is copied out before another thread can change the
    // table.
    QMutexLocker locked(&lock);
    auto it = icons.constFind(file);
    if (it == icons.constEnd())
        it = icons.insert(file, QIcon(file));
    return *it;
}
