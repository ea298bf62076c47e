/*
 * Re-encodes images as smaller JPEGs and turns bytes into Base64 text. The three coroutines hand
 * their work to the thread pool and resume with the outcome, logging there. The two Base64 ones go
 * through shrink, which repeats compress while the bytes exceed a budget; convertImageFormat calls
 * compress once, whatever the size. A failed step travels back as an empty optional.
 */
#include "core/utils/image_util.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kTargetWidth = 1920;
constexpr int kTargetHeight = 1080;
constexpr int kQuality = 80;

QString cost(const QElapsedTimer &timer)
{
    return QString::number(timer.elapsed()) + QStringLiteral("ms");
}

// Without a dot the suffix is empty, which toBase64Format labels as png.
QString suffixOf(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1);
}

// Empty bytes mean a round failed; rounds counts the completed ones and serves the log.
struct Rounds
{
    std::optional<QByteArray> bytes;
    int rounds = 0;
};

// Compresses while over budget, at most maxRounds times; none when a round fails.
Rounds shrink(QByteArray bytes, qint64 budget, int maxRounds, int sampleSize)
{
    Rounds out;
    // The budget is a goal, not a guarantee: after maxRounds the last result is returned even if
    // it is still too large. Bytes within the budget, or any bytes when the budget is 0 or less,
    // pass through without being decoded.
    while (out.rounds < maxRounds && budget > 0 && bytes.size() > budget) {
        const std::optional<QByteArray> next = ImageUtil::compress(bytes, sampleSize);
        // Returning before out.bytes is set discards the results of earlier rounds too.
        if (!next)
            return out;
        bytes = *next;
        ++out.rounds;
    }
    out.bytes = bytes;
    return out;
}
}  // namespace

std::optional<QByteArray> ImageUtil::compress(const QByteArray &bytes, int sampleSize)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Turns the pixels as the EXIF orientation says. The new JPEG does not carry that tag, so
    // without this a rotated phone photo would come out sideways.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size comes from the header and is that of the stored picture, before any rotation. If
    // the format cannot tell it, the image is decoded at full size.
    if (size.isValid()) {
        // Scale so the shorter side reaches its target, never up; the sample size divides further.
        const double scale =
            std::min({1.0, double(kTargetWidth) / size.width(), double(kTargetHeight) / size.height()});
        // The smallest ratio wins, so both sides fit: 4000 x 3000 gives min(1, 0.48, 0.36) = 0.36
        // and thus 1440 x 1080, or 720 x 540 with a sample size of 2. A sample size below 1 counts
        // as 1, which also avoids dividing by zero.
        const double factor = std::max(1, sampleSize);
        // A very thin picture could round to a side of 0, so each side is kept at 1 or more: 10000
        // x 2 becomes 1920 x 1.
        const QSize scaled(std::max(1, int(std::lround(size.width() * scale / factor))),
                           std::max(1, int(std::lround(size.height() * scale / factor))));
        if (scaled != size)
            reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel()) {
        // JPEG has no alpha: composite on white, as a phone's compressor does.
        QImage flat(image.size(), QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so it must be filled before anything is blended
        // onto it.
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    if (!image.save(&target, "JPG", kQuality))
        return std::nullopt;
    return out;
}

QString ImageUtil::toBase64Format(const QByteArray &bytes, const QString &suffix)
{
    QString type = QStringLiteral("png");
    if (suffix.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0)
        type = QStringLiteral("jpeg");
    else if (suffix.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0)
        type = QStringLiteral("gif");
    return QStringLiteral("data:image/") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

QCoro::Task<std::optional<QString>> ImageUtil::compressImageBase64(QString path)
{
    QElapsedTimer timer;
    timer.start();
    // Carries the result and the figures for the log back from the pool thread in one value.
    struct Outcome
    {
        std::optional<QByteArray> bytes;
        qint64 inputLength = 0;
        int rounds = 0;
        QString error;
    };
    // Named first: g++ 12 destroys a capturing lambda temporary in a co_await operand twice.
    const auto work = [path] {
        Outcome o;
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            o.error = QStringLiteral("cannot read the file");
            return o;
        }
        const QByteArray input = file.readAll();
        o.inputLength = input.size();
        const Rounds r = shrink(input, kDataUrlBudget, kDataUrlRounds, 1);
        o.rounds = r.rounds;
        o.bytes = r.bytes;
        // Only a file above the budget is ever decoded, so a smaller one cannot end up here.
        if (!o.bytes)
            o.error = QStringLiteral("not an image the compressor can read");
        return o;
    };
    const Outcome outcome = co_await QtConcurrent::run(work);
    if (!outcome.bytes) {
        qDebug().noquote() << QStringLiteral("compressImageBase64 from file: ") + path + QStringLiteral(" error")
                           << outcome.error;
        co_return std::nullopt;
    }
    qDebug().noquote() << QStringLiteral(
                              "compressImageBase64 success cost: %1 times: %2, convert image.size from %3 to: %4")
                              .arg(cost(timer))
                              .arg(outcome.rounds)
                              .arg(outcome.inputLength)
                              .arg(outcome.bytes->size())
                       << path << ">>>";
    co_return toBase64Format(*outcome.bytes, suffixOf(path));
}

QCoro::Task<std::optional<QString>> ImageUtil::compressBytesBase64(QByteArray bytes, qint64 maxBytes)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 inputLength = bytes.size();
    // A sample size of 2 halves both sides again in each round: 4000 x 3000 goes to 720 x 540,
    // then 360 x 270, then 180 x 135, until the budget is met or the rounds run out.
    const auto work = [bytes, maxBytes] { return shrink(bytes, maxBytes, kBytesRounds, 2); };
    const Rounds r = co_await QtConcurrent::run(work);
    if (!r.bytes) {
        qDebug().noquote() << QStringLiteral("compressBytesBase64 error");
        co_return std::nullopt;
    }
    qDebug().noquote() << QStringLiteral(
                              "compressBytesBase64 success cost: %1 times: %2, convert bytes.length from %3 to: %4")
                              .arg(cost(timer))
                              .arg(r.rounds)
                              .arg(inputLength)
                              .arg(r.bytes->size());
    co_return QString::fromLatin1(r.bytes->toBase64());
}

QCoro::Task<std::optional<QByteArray>> ImageUtil::convertImageFormat(QByteArray bytes)
{
    // No budget applies here, so even a small image is decoded and comes back as JPEG.
    const auto work = [bytes] { return compress(bytes, 1); };
    std::optional<QByteArray> out = co_await QtConcurrent::run(work);
    if (!out)
        qDebug().noquote() << QStringLiteral("convertImageFormat error");
    co_return out;
}
