// Image compression and data addresses on real JPEG, PNG and GIF files.

#include <core/utils/image_util.h>

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A photo-like picture (smooth gradients) compresses well; noise hardly at all.
QImage picture(int width, int height, bool noise)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes the same pixels on every run, so the encoded sizes compared with
    // budgets below do not vary from run to run.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // A little grain, as a camera gives, keeps a PNG of it large.
            const int grain = int(random.bounded(5));
            // Noise takes 32 random bits and sets the top byte to keep the pixel opaque. In the
            // gradient x * 250 / width reaches at most 249 and grain at most 4, so a channel peaks
            // at 253 and cannot overflow 255.
            line[x] = noise ? random.generate() | 0xFF000000
                            : qRgb(x * 250 / width + grain, y * 250 / height + grain,
                                   (x + y) * 127 / (width + height) + grain);
        }
    }
    return image;
}

// Returns empty bytes if the format cannot be written, which dataUrls checks before it uses the
// result. The quality of 95 works differently by format: a JPEG loses little detail, while a PNG
// stays lossless but is barely compressed, so it comes out large.
QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

QImage decodeDataUrl(const QString &url)
{
    // The payload is everything after the first comma, and Base64 itself holds no comma. Bytes
    // that are no image give a null QImage, whose size matches no expected size.
    return QImage::fromData(QByteArray::fromBase64(url.section(QLatin1Char(','), 1).toLatin1()));
}
}  // namespace

class TestImageUtil : public QObject
{
    Q_OBJECT
private slots:
    void dataUrls_data();
    void dataUrls();
    void transparentPngBecomesJpegOnWhite();
    void bytesUnderBudget_data();
    void bytesUnderBudget();
    void failuresAreNull();

private:
    // Shared by the cases that write files and removed with the test object. No case may create
    // missing.jpg here, since failuresAreNull relies on its absence.
    QTemporaryDir m_dir;
};

void TestImageUtil::dataUrls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("type");     // the data address's type word
    QTest::addColumn<bool>("unchanged");   // sent as the file's own bytes
    QTest::addColumn<QSize>("shownSize");  // what the data address decodes to

    // The type word follows the file's suffix and not its bytes: "jpg" gives png although the
    // content is JPEG, while "JPEG" in the next row gives jpeg whatever its case.
    QTest::newRow("small jpg counts as png")
        << "photo.jpg" << QSize(200, 150) << false << QByteArray("JPG") << "png" << true << QSize(200, 150);
    QTest::newRow("JPEG in capitals") << "PHOTO.JPEG" << QSize(200, 150) << false << QByteArray("JPG") << "jpeg" << true
                                      << QSize(200, 150);
    QTest::newRow("gif") << "anim.gif" << QSize(1, 1) << false << QByteArray("GIF") << "gif" << true << QSize(1, 1);
    QTest::newRow("no suffix") << "picture" << QSize(64, 64) << false << QByteArray("PNG") << "png" << true
                               << QSize(64, 64);
    // The picture is fitted to a height of 1080: 1080 / 3000 = 0.36, and 4000 * 0.36 = 1440. The
    // type word stays png although the bytes sent are JPEG by then.
    QTest::newRow("large png photo") << "camera.png" << QSize(4000, 3000) << false << QByteArray("PNG") << "png"
                                     << false << QSize(1440, 1080);
    // Here 1080 / 1600 = 0.675 and 2400 * 0.675 = 1620. Noise may stay over the budget even so,
    // which is why dataUrls checks the budget for the gradient pictures alone.
    QTest::newRow("large jpeg of noise") << "noise.jpeg" << QSize(2400, 1600) << true << QByteArray("JPG") << "jpeg"
                                         << false << QSize(1620, 1080);
}

void TestImageUtil::dataUrls()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(bool, noise);
    QFETCH(QByteArray, format);
    QFETCH(QString, type);
    QFETCH(bool, unchanged);
    QFETCH(QSize, shownSize);
    // Qt writes no GIF: a one-pixel GIF by hand.
    const QByteArray bytes = format == "GIF" ? QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")
                                             : encode(picture(size.width(), size.height(), noise), format.constData());
    QVERIFY(!bytes.isEmpty());
    const QString path = m_dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes to disk before the compressor opens the same path.
    file.close();

    // waitFor runs an event loop until the task ends, so a plain test slot can use the coroutine's
    // result directly.
    const std::optional<QString> url = QCoro::waitFor(ImageUtil::compressImageBase64(path));
    QVERIFY(url);
    QVERIFY2(url->startsWith(QStringLiteral("data:image/") + type + QStringLiteral(";base64,")),
             qPrintable(url->left(40)));
    const QByteArray sent = QByteArray::fromBase64(url->section(QLatin1Char(','), 1).toLatin1());
    // Compared in both directions: a small file that was re-encoded fails, and so does a large one
    // that was passed through.
    QCOMPARE(sent == bytes, unchanged);
    if (!unchanged) {
        QVERIFY(sent.size() < bytes.size());
        QVERIFY(sent.startsWith("\xFF\xD8"));  // re-encoded as JPEG
        if (!noise)
            QVERIFY2(sent.size() <= ImageUtil::kDataUrlBudget, qPrintable(QString::number(sent.size())));
    }
    QCOMPARE(decodeDataUrl(*url).size(), shownSize);
}

void TestImageUtil::transparentPngBecomesJpegOnWhite()
{
    QImage image(2000, 1200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Scaling by 1080 / 1200 = 0.9 turns 2000x1200 into the 1800x1080 expected below.
    const std::optional<QByteArray> jpeg = ImageUtil::compress(encode(image, "PNG") + QByteArray(), 1);
    QVERIFY(jpeg);
    const QImage back = QImage::fromData(*jpeg, "JPG");
    QCOMPARE(back.size(), QSize(1800, 1080));
    // Lightness 255 means pure white. Qt::transparent is black with zero alpha, so dropping the
    // alpha without painting on white first would give 0 here.
    QCOMPARE(QColor(back.pixel(10, 10)).lightness(), 255);
}

void TestImageUtil::bytesUnderBudget_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("met");
    QTest::newRow("photo, 1 MiB") << QSize(4000, 3000) << false << qint64(1048576) << true;
    QTest::newRow("noise, 1 MiB") << QSize(3000, 2000) << true << qint64(1048576) << true;
    // No image of this kind fits in 300 bytes, so the row tests that the work stops and still
    // returns a picture instead of failing or looping on.
    QTest::newRow("noise, 300 bytes: five rounds at most") << QSize(1200, 800) << true << qint64(300) << false;
}

void TestImageUtil::bytesUnderBudget()
{
    QFETCH(QSize, size);
    QFETCH(bool, noise);
    QFETCH(qint64, budget);
    QFETCH(bool, met);
    const QByteArray bytes = encode(picture(size.width(), size.height(), noise), "PNG");
    const std::optional<QString> base64 = QCoro::waitFor(ImageUtil::compressBytesBase64(bytes, budget));
    QVERIFY(base64);
    const QByteArray out = QByteArray::fromBase64(base64->toLatin1());
    // When met is false the output has to be over the budget, so this also fails if the impossible
    // row suddenly fits.
    QCOMPARE(out.size() <= budget, met);
    QVERIFY(!QImage::fromData(out).isNull());
    if (!met) {
        // Five rounds halve each side five times after the first fit: the limit ends the work.
        QVERIFY(QImage::fromData(out).width() <= 1200 / 32 + 1);
    }
}

void TestImageUtil::failuresAreNull()
{
    QVERIFY(!QCoro::waitFor(ImageUtil::compressImageBase64(m_dir.filePath(QStringLiteral("missing.jpg")))));
    // An empty path ends like a missing file, with no value and no exception.
    QVERIFY(!QCoro::waitFor(ImageUtil::compressImageBase64(QString())));
    // Over the budget and not an image: the compressor fails.
    const QString junk = m_dir.filePath(QStringLiteral("junk.jpg"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(200000, 'x'));
    file.close();
    QVERIFY(!QCoro::waitFor(ImageUtil::compressImageBase64(junk)));
    QVERIFY(!QCoro::waitFor(ImageUtil::convertImageFormat(QByteArray("nope"))));
    // No budget: the input unchanged.
    const QByteArray bytes("\x89PNG not really");
    // A missing result becomes an empty string here and fails the comparison, since the expected
    // text is not empty.
    QCOMPARE(QCoro::waitFor(ImageUtil::compressBytesBase64(bytes, 0)).value_or(QString()),
             QString::fromLatin1(bytes.toBase64()));
    // An unknown suffix such as heic falls back to png. The two bytes of "ab" fill two thirds of a
    // Base64 group, hence the single padding sign in "YWI=".
    QCOMPARE(ImageUtil::toBase64Format("ab", QStringLiteral("heic")), QStringLiteral("data:image/png;base64,YWI="));
}

// QImage needs no window system, so a core application without a GUI is enough for these tests.
QTEST_GUILESS_MAIN(TestImageUtil)
#include "tst_image_util.moc"
