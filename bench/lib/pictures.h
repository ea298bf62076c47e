#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QSize>

namespace bench {

// A picture of its own colours (a diagonal gradient the seed picks) encoded in `format`; a quality
// of -1 leaves the writer's default.
inline QByteArray gradientPicture(int seed, QSize size, const char *format, int quality = -1)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 200, 220));
    ground.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), ground);
    painter.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

}  // namespace bench
