#include "thumbnail_fixture.h"
#include "tests/support/scheme_rows.h"

#include "tests/support/event_barrier.h"
#include "tests/support/log_text.h"
#include <thumbnail/file_thumbnail_cache.h>
#include <thumbnail/file_thumbnail_util.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QScopeGuard>

#include <array>

#include <unistd.h>

using testsupport::FakeOperator;
using Role = FakeOperator::Role;

namespace {
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A one-page PDF, red all over, padded to at least `size` bytes by a stream nothing refers to (as a
// scanned page's picture makes a document large).
QByteArray paddedPdf(qint64 size)
{
    const QByteArray drawing = "1 0 0 rg 0 0 200 100 re f";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream",
    };
    const qint64 padding = qMax<qint64>(0, size);
    objects << "<< /Length " + QByteArray::number(padding) + " >>\nstream\n" + QByteArray(padding, 'x') + "\nendstream";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (const QByteArray &object : objects) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

template <class T>
T wait(QCoro::Task<T> task)
{
    return await(std::move(task));
}
}  // namespace

class TestThumbnailLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keys();
    void serverThumbnailTypes_data();
    void serverThumbnailTypes();
    void decodeSizes_data();
    void decodeSizes();
    void diskCacheLayout();
    void diskCacheVariants();
    void fullPicturesAreNoVariants_data();
    void fullPicturesAreNoVariants();
    void originKeepsNasNamesInside_data();
    void originKeepsNasNamesInside();
    void viewModelSources();
    void imageLock_data();
    void imageLock();
    void serverThumbnailRequestAndCache();
    void pictureOfASmallerBoxIsAStandIn();
    void tokenStaysOneParameter();
    void rowsKeepToTheirUser();
    void serverErrors_data();
    void serverErrors();
    void largeServerPictureKeptAsItCame_data();
    void largeServerPictureKeptAsItCame();
    void failedLoadReleasesTheLock();
    void loadsThatMayNotRun();
    void unwantedLoadIsDropped();
    void rowScrolledAwayDuringItsFetchIsNotDecoded();
    void queuedLoadsFetchAheadUnlessFrozen();
    void connectivity();
    void pdfFirstPage();
    void wholeFileRoad_data();
    void wholeFileRoad();

private:
    std::unique_ptr<engine::Engine> m_engine;
};

void TestThumbnailLoader::initTestCase()
{
    m_engine = currentTestEngine();
}

void TestThumbnailLoader::keys()
{
    QCOMPARE(buildThumbnailUniqueKey(64, 64),
             md5(QStringLiteral("{\"width\":64,\"height\":64,\"quality\":100,\"rotate\":0,\"offset\":0}")));
    QCOMPARE(buildThumbnailUniqueKey(10, 20, 80, 90, 3),
             md5(QStringLiteral("{\"width\":10,\"height\":20,\"quality\":80,\"rotate\":90,\"offset\":3}")));
    // Asked one after another, keys that differ in one member each, and the first again.
    const QList<std::array<int, 5>> runs{{64, 64, 100, 0, 0}, {64, 64, 100, 0, 1}, {64, 64, 100, 90, 1},
                                         {64, 64, 80, 90, 1}, {64, 32, 80, 90, 1}, {32, 32, 80, 90, 1},
                                         {64, 64, 100, 0, 0}};
    for (const auto &v : runs)
        QCOMPARE(buildThumbnailUniqueKey(v[0], v[1], v[2], v[3], v[4]),
                 md5(QStringLiteral("{\"width\":%1,\"height\":%2,\"quality\":%3,\"rotate\":%4,\"offset\":%5}")
                         .arg(v[0])
                         .arg(v[1])
                         .arg(v[2])
                         .arg(v[3])
                         .arg(v[4])));
    const auto vm = FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/a"), QStringLiteral("b.jpg")), user());
    QCOMPARE(FileThumbnailImage(vm, 64.9, 64.2).thumbKey(), buildThumbnailUniqueKey(64, 64));

    // Identity: key and status, not size or lock; a unique key makes a provider differ from all others.
    ImageLock lock(QStringLiteral("l"));
    const FileThumbnailImage small(vm, 32, 32);
    const FileThumbnailImage big(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/a"), QStringLiteral("b.jpg")), user()), 120, 120,
        &lock);
    QVERIFY(small == big);
    QCOMPARE(qHash(small), qHash(big));
    FileThumbnailImage unique1 = small, unique2 = small;
    unique1.setUniqueKey(FileThumbnailImage::newUniqueKey());
    unique2.setUniqueKey(FileThumbnailImage::newUniqueKey());
    QVERIFY(!(unique1 == small));
    QVERIFY(!(unique1 == unique2));
    QCOMPARE(FileThumbnailImage(FileThumbnailViewModel::fromNasFile(
                                    nasFile(QStringLiteral("/a"), QStringLiteral("b.jpg"), 513), user()),
                                32, 32) == small,
             false);
}

void TestThumbnailLoader::serverThumbnailTypes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supported");
    QTest::newRow("heic upper case") << "IMG_1.HEIC" << true;
    QTest::newRow("jpeg") << "p.jpeg" << true;
    QTest::newRow("webp image") << "a.webp" << false;
    QTest::newRow("mkv upper case") << "clip.MKV" << true;
    QTest::newRow("rmvb video") << "clip.rmvb" << false;
    QTest::newRow("pdf") << "doc.pdf" << false;
    QTest::newRow("audio") << "song.mp3" << false;
}

void TestThumbnailLoader::serverThumbnailTypes()
{
    QFETCH(QString, name);
    const NasFile file = nasFile(QStringLiteral("/x"), name);
    QTEST(supportThumbnailByZR(&file), "supported");
    QVERIFY(!supportThumbnailByZR(nullptr));
}

void TestThumbnailLoader::decodeSizes_data()
{
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("cache");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("landscape") << QSize(800, 600) << QSize(300, 300) << QSize(400, 300);
    QTest::newRow("portrait") << QSize(600, 800) << QSize(300, 300) << QSize(300, 400);
    QTest::newRow("square") << QSize(500, 500) << QSize(100, 100) << QSize(100, 100);
    QTest::newRow("never enlarged") << QSize(200, 100) << QSize(300, 300) << QSize(200, 100);
    QTest::newRow("rounds halves up") << QSize(3, 2) << QSize(1, 1) << QSize(2, 1);
    QTest::newRow("large photo") << QSize(4000, 3000) << QSize(240, 240) << QSize(320, 240);
}

void TestThumbnailLoader::decodeSizes()
{
    QFETCH(QSize, natural);
    QFETCH(QSize, cache);
    QFETCH(QSize, decoded);
    QCOMPARE(NASCodecBuilder::targetSize(natural, cache.width(), cache.height()), decoded);
    const QImage image =
        NASCodecBuilder::instantiateImageCodec(encodedImage(natural, Qt::red), cache.width(), cache.height());
    QCOMPARE(image.size(), decoded);
    // Through the pool, at logical size times the pixel ratio (1 offscreen).
    QCOMPARE(
        wait(FileThumbnailUtil::decodeBytes(encodedImage(natural, Qt::red), cache.width() - 0.5, cache.height() - 0.5))
            .size(),
        decoded);
}

void TestThumbnailLoader::diskCacheLayout()
{
    ThumbnailFixture fx;
    const QString docs = platform::AppPaths::documentsDir();
    QCOMPARE(FileThumbnailCache::getCacheDirPath(user()),
             docs + QLatin1Char('/') + fx.op.mobile() + "/thumbnailImages/");
    const QString key = QStringLiteral("/photos/a.jpg-512");
    QCOMPARE(FileThumbnailCache::getCacheFilePath(user(), key), FileThumbnailCache::getCacheDirPath(user()) + md5(key));

    // A plain file where the entry folder belongs is replaced by the folder.
    writeFile(FileThumbnailCache::getCacheFilePath(user(), key), "in the way");
    QCOMPARE(wait(FileThumbnailCache::ensureThumbnailDir(user(), key)),
             FileThumbnailCache::getCacheFilePath(user(), key));
    QVERIFY(QFileInfo(FileThumbnailCache::getCacheFilePath(user(), key)).isDir());

    QVERIFY(wait(FileThumbnailCache::saveFileThumbBytesToCache(user(), "12345", key, QStringLiteral("v1"))));
    QVERIFY(wait(FileThumbnailCache::cacheSize(user())) >= 5);
    FileThumbnailCache::clean(user());
    QVERIFY(!QFileInfo::exists(FileThumbnailCache::getCacheDirPath(user())));
    QCOMPARE(wait(FileThumbnailCache::cacheSize(user())), 0);
    QCOMPARE(wait(FileThumbnailCache::getThumbnailFileBytes(user(), key, QStringLiteral("v1"))), std::nullopt);
    QVERIFY(QFileInfo(FileThumbnailCache::getCacheFilePath(user(), key)).isDir());  // the read made its folder again

    // No login answer: the user part is empty; a hostile number cannot leave the documents folder.
    LoginState other;
    QCOMPARE(FileThumbnailCache::getCacheDirPath(&other), docs + "//thumbnailImages/");
    AuthInfo info;
    info.mobile = QStringLiteral("../..");
    other.setAuthInfo(info);
    QCOMPARE(FileThumbnailCache::getCacheDirPath(&other), docs + "/.._../thumbnailImages/");
    // A state that has ended, or none, has no folder: nothing is read or written for it.
    other.end();
    for (LoginState *gone : {&other, static_cast<LoginState *>(nullptr)}) {
        QCOMPARE(FileThumbnailCache::getCacheDirPath(gone), QString());
        QCOMPARE(FileThumbnailCache::getCacheFilePath(gone, key), QString());
        QCOMPARE(wait(FileThumbnailCache::ensureThumbnailDir(gone, key)), QString());
        QVERIFY(!wait(FileThumbnailCache::saveFileThumbBytesToCache(gone, "12345", key, QStringLiteral("v1"))));
        QCOMPARE(wait(FileThumbnailCache::cacheSize(gone)), 0);
    }
}

void TestThumbnailLoader::diskCacheVariants()
{
    ThumbnailFixture fx;
    const QString key = QStringLiteral("/p/b.png-9");
    QCOMPARE(wait(FileThumbnailCache::getThumbnailFileBytes(user(), key, QStringLiteral("w64"))), std::nullopt);
    writeFile(FileThumbnailCache::getCacheFilePath(user(), key) + "/source", "origin");
    QCOMPARE(wait(FileThumbnailCache::getThumbnailFileBytes(user(), key, QStringLiteral("w64"))), std::nullopt);
    QVERIFY(wait(FileThumbnailCache::saveFileThumbBytesToCache(user(), "small", key, QStringLiteral("w32"))));
    QCOMPARE(wait(FileThumbnailCache::getThumbnailFileBytes(user(), key, QStringLiteral("w32"))), QByteArray("small"));
    // Another size of the same file stands in for a missing one.
    QCOMPARE(wait(FileThumbnailCache::getThumbnailFileBytes(user(), key, QStringLiteral("w64"))), QByteArray("small"));
    // A stored variant is never overwritten.
    QVERIFY(wait(FileThumbnailCache::saveFileThumbBytesToCache(user(), "other", key, QStringLiteral("w32"))));
    QCOMPARE(readFile(FileThumbnailCache::getCacheFilePath(user(), key) + "/w32"), QByteArray("small"));
}

void TestThumbnailLoader::fullPicturesAreNoVariants_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("named copy linked to the origin") << true;
    QTest::newRow("named copy written apart") << false;
}

void TestThumbnailLoader::fullPicturesAreNoVariants()
{
    QFETCH(bool, linked);
    ThumbnailFixture fx;
    const NasFile file = nasFile(QStringLiteral("/p"), QStringLiteral("c.jpg"));
    const QString key = FileThumbnailViewModel::fromNasFile(file, user())->thumbnailKey();
    const QString entry = wait(FileThumbnailCache::ensureThumbnailDir(user(), key));
    writeFile(entry + "/source", "full picture");
    if (linked)
        QCOMPARE(
            ::link(QFile::encodeName(entry + "/source").constData(), QFile::encodeName(entry + "/c.jpg").constData()),
            0);
    else
        writeFile(entry + "/c.jpg", "full picture");
    // Only the full picture is cached: no thumbnail to show, rather than the full one decoded twice.
    QCOMPARE(wait(FileThumbnailCache::getFirstThumbnailFilePath(user(), file)), std::nullopt);
    if (linked)
        QCOMPARE(wait(FileThumbnailCache::getThumbnailFileBytes(user(), key, QStringLiteral("w64"))), std::nullopt);
    QVERIFY(wait(FileThumbnailCache::saveFileThumbBytesToCache(user(), "small", key, QStringLiteral("w32"))));
    QCOMPARE(wait(FileThumbnailCache::getFirstThumbnailFilePath(user(), file)), std::optional<QString>(entry + "/w32"));
    // By key alone a copy written apart cannot be told from a variant; a linked one can.
    if (linked)
        QCOMPARE(wait(FileThumbnailCache::getThumbnailFileBytes(user(), key, QStringLiteral("w64"))),
                 QByteArray("small"));
}

void TestThumbnailLoader::originKeepsNasNamesInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saved");
    QTest::newRow("plain") << "a.jpg" << true;
    QTest::newRow("parent") << "../x.jpg" << true;
    QTest::newRow("deep parent") << "../../../../etc/x.jpg" << true;
    QTest::newRow("backslash") << "..\\x.jpg" << true;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("named source") << "source" << false;
}

void TestThumbnailLoader::originKeepsNasNamesInside()
{
    QFETCH(QString, name);
    QFETCH(bool, saved);
    ThumbnailFixture fx;
    const NasFile file = nasFile(QStringLiteral("/p"), name, 3);
    const QByteArray bytes = encodedImage(QSize(40, 40), Qt::green, "png");
    const FileSave result = wait(FileThumbnailCache::saveOriginImageToCache(user(), file, bytes));
    QCOMPARE(result.success, saved);
    const QString entry =
        FileThumbnailCache::getCacheFilePath(user(), FileThumbnailViewModel::fromNasFile(file, user())->thumbnailKey());
    if (saved) {
        QVERIFY(result.path);
        QCOMPARE(QFileInfo(*result.path).absolutePath(), QFileInfo(entry).absoluteFilePath());
        QCOMPARE(readFile(*result.path), bytes);
        QCOMPARE(readFile(entry + "/source"), bytes);
        // The list-size variant made beside them.
        QTRY_COMPARE(QDir(entry).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
    // Nothing was written anywhere but the entry folder.
    QDirIterator it(fx.docs.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("/NasLog/")))
            QVERIFY2(path.startsWith(entry + QLatin1Char('/')), qPrintable(path));
    }
    QCOMPARE(wait(FileThumbnailCache::saveOriginImageToCache(user(), std::nullopt, bytes)).success, false);
    QCOMPARE(wait(FileThumbnailCache::saveOriginImageToCache(user(), nasFile("/p", "e.jpg"), QByteArray())).success,
             false);
}

void TestThumbnailLoader::viewModelSources()
{
    const auto nas =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/a"), QStringLiteral("b.jpg")), user());
    QCOMPARE(nas->thumbnailKey(), QStringLiteral("/a/b.jpg-512"));
    QCOMPARE(nas->fileStatus(), QStringLiteral("NasFileStatus.normal"));
    NasFile sizeless = nasFile(QStringLiteral("/a"), QStringLiteral("b.jpg"));
    sizeless.size.reset();
    QCOMPARE(FileThumbnailViewModel::fromNasFile(sizeless, user())->thumbnailKey(), QStringLiteral("/a/b.jpg-0"));
    QCOMPARE(FileThumbnailViewModel::fromNasFile(NasFile(), user())->thumbnailKey(), QString());

    const auto root = FileThumbnailViewModel::fromUploadRow(uploadRow("/", "c.png", 7), user());
    QCOMPARE(root->filePath(), QStringLiteral("/c.png"));
    const auto docs = FileThumbnailViewModel::fromUploadRow(uploadRow("/docs", "c.png", 7), user());
    QCOMPARE(docs->thumbnailKey(), QStringLiteral("/docs/c.png-7"));
    QCOMPARE(docs->fileStatus(), QStringLiteral("UploadFileStatus.normal"));
    // A stored path that is gone falls back to the copy kept in the upload cache folder.
    ThumbnailFixture fx;
    const QString copy = platform::AppPaths::documentsDir() + QStringLiteral("/.cache/shot/c.png");
    writeFile(copy, "png");
    const auto cached = FileThumbnailViewModel::fromUploadRow(uploadRow("/docs", "c.png", 3, "shot/c.png"), user());
    QCOMPARE(wait(cached->localFile()), std::optional<QString>(copy));

    const auto running = FileThumbnailViewModel::fromDownloadRow(downloadRow("/d/e.jpg", 9, 0, "e.jpg"), user());
    const auto done = FileThumbnailViewModel::fromDownloadRow(downloadRow("/d/e.jpg", 9, 2, "e.jpg"), user());
    QVERIFY(done->isImageType());
    QCOMPARE(done->fileStatus(), QStringLiteral("DownloadFileStatus.downloadSuccess"));
    QVERIFY(!running->shouldLoadThumbnailData());
    QVERIFY(done->shouldLoadThumbnailData());
    QVERIFY(running->fileStatus() != done->fileStatus());
    QCOMPARE(running->thumbnailKey(), done->thumbnailKey());
    QCOMPARE(wait(done->localFile()), std::nullopt);  // the local file was deleted

    const auto upperMp3 =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/m"), QStringLiteral("song.MP3")), user());
    const auto mp3 =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/m"), QStringLiteral("song.mp3")), user());
    QVERIFY(!upperMp3->isMp3Type());
    QVERIFY(mp3->isMp3Type());
    QCOMPARE(mp3->assetImage(), QStringLiteral("assets/images/types/ic_audio.png"));
}

// Scripted loads on one lock: a letter asks for the permit, r releases, f freezes, u unfreezes,
// x resets. Each answer is logged as the letter and + (granted) or - (turned away).
void TestThumbnailLoader::imageLock_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("waiting");
    QTest::newRow("arrival order") << "A B C r r"
                                   << "A+ B+ C+" << 1 << 0;
    QTest::newRow("all done") << "A B C r r r"
                              << "A+ B+ C+" << 0 << 0;
    QTest::newRow("frozen lets none in") << "A B C f r"
                                         << "A+" << 0 << 2;
    QTest::newRow("unfreeze lets one in") << "A B C f r u"
                                          << "A+ B+" << 1 << 1;
    QTest::newRow("frozen and free grants") << "f A"
                                            << "A+" << 1 << 0;
    QTest::newRow("unfreeze when not frozen") << "A B u"
                                              << "A+" << 1 << 1;
    QTest::newRow("reset turns waiters away") << "A B C x"
                                              << "A+ B- C-" << 1 << 0;
    QTest::newRow("holder still releases") << "A B C x r"
                                           << "A+ B- C-" << 0 << 0;
    QTest::newRow("after reset") << "A B x r D"
                                 << "A+ B- D+" << 1 << 0;
}

void TestThumbnailLoader::imageLock()
{
    QFETCH(QString, script);
    ImageLock lock(QStringLiteral("Lock_test"));
    // Outlives the row: the lock turns its waiters away when it goes.
    const auto answers = std::make_shared<QStringList>();
    for (const QString &step : script.split(QLatin1Char(' '))) {
        if (step == QLatin1String("r"))
            lock.releaseLock();
        else if (step == QLatin1String("f"))
            lock.freeze();
        else if (step == QLatin1String("u"))
            lock.unFreeze();
        else if (step == QLatin1String("x"))
            lock.reset();
        else
            auto running = lock.requireLock().then([answers, step](bool ok) { *answers << step + (ok ? "+" : "-"); });
        // Waiters resume from the event loop, never inside the step.
        testsupport::settleEvents();
    }
    QTEST(answers->join(QLatin1Char(' ')), "answers");
    QTEST(lock.permitsTaken(), "taken");
    QTEST(lock.waiterCount(), "waiting");
    QVERIFY(lock.toString().startsWith(QStringLiteral("ImageLock(debugLabel:Lock_test, membersCount: ")));
}

void TestThumbnailLoader::serverThumbnailRequestAndCache()
{
    ThumbnailFixture fx;
    const QString name = QStringLiteral("a b%_照片.jpg");
    const QString path = QStringLiteral("/photos/") + name;
    const QByteArray thumb = encodedImage(QSize(240, 180), Qt::red);
    fx.op.putThumbnail(path, thumb);
    const auto vm = FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), name, 4096), user());
    ImageLock lock(QStringLiteral("photos"));
    const FileThumbnailImage provider(vm, 60, 60, &lock);

    const ThumbnailLoadResult first = resolveNow(provider);
    QVERIFY2(first.ok(), qPrintable(first.error));
    QCOMPARE(first.image.size(), QSize(80, 60));
    const auto requests = fx.thumbnailRequests();
    QCOMPARE(requests.size(), 1);
    const QList<QPair<QString, QString>> query{{"fileName", name},
                                               {"filenamepath", path},
                                               {"uploadToken", fx.op.handedFileToken(path)},
                                               {"sizeType", "240.jpg"}};
    QCOMPARE(requests[0].method, QStringLiteral("GET"));
    QCOMPARE(requests[0].query, query);
    for (const auto &[header, value] : requests[0].headers) QVERIFY2(!header.startsWith("x-nas-"), header.constData());
    QCOMPARE(lock.permitsTaken(), 0);
    // The lines that name the thumbnail's address never hold its token.
    const QString log = testsupport::allLogText();
    QVERIFY(log.contains(QStringLiteral("/nasforward/getThumbnail")));
    QVERIFY(!log.contains(fx.op.handedFileToken(path)));

    // Kept at the size shown (the server's picture is larger), under the file key and the variant key.
    const QString variant =
        FileThumbnailCache::getCacheFilePath(user(), path + "-4096") + QLatin1Char('/') + provider.thumbKey();
    QTRY_COMPARE(QImage::fromData(readFile(variant)).size(), QSize(80, 60));

    // Shown again: from memory, then (memory gone) from disk; never asked again.
    QVERIFY(provider.cachedImage());
    QVERIFY(resolveNow(FileThumbnailImage(vm, 30, 30, &lock)).ok());
    kit::ImageCache::instance().clear();
    const ThumbnailLoadResult fromDisk = resolveNow(FileThumbnailImage(vm, 60, 60, &lock));
    QVERIFY(fromDisk.ok());
    QCOMPARE(fromDisk.image.size(), QSize(80, 60));
    QCOMPARE(fx.thumbnailRequests().size(), 1);

    // A server picture no larger than shown is kept byte for byte.
    const QString small = QStringLiteral("/photos/small.jpg");
    const QByteArray smallThumb = encodedImage(QSize(40, 30), Qt::blue);
    fx.op.putThumbnail(small, smallThumb);
    const FileThumbnailImage smallProvider(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), QStringLiteral("small.jpg"), 10),
                                            user()),
        60, 60, &lock);
    QCOMPARE(resolveNow(smallProvider).image.size(), QSize(40, 30));
    QTRY_COMPARE(readFile(FileThumbnailCache::getCacheFilePath(user(), small + "-10") + QLatin1Char('/') +
                          smallProvider.thumbKey()),
                 smallThumb);
}

void TestThumbnailLoader::pictureOfASmallerBoxIsAStandIn()
{
    ThumbnailFixture fx;
    const QString path = QStringLiteral("/photos/day.jpg");
    fx.op.putThumbnail(path, encodedImage(QSize(240, 180), Qt::red));
    const auto vm = FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), "day.jpg", 4096), user());
    ImageLock lock(QStringLiteral("photos"));
    // A list row's small box first: its picture is made at that size.
    QCOMPARE(resolveNow(FileThumbnailImage(vm, 30, 30, &lock)).image.size(), QSize(40, 30));
    QCOMPARE(fx.thumbnailRequests().size(), 1);

    // A larger box of the same file (the timeline's cells) gets a picture made for it, not the
    // small one enlarged: from memory,
    const FileThumbnailImage cell(vm, 90, 90, &lock);
    QVERIFY(cell.cachedImage());
    QVERIFY(!cell.coversNeed(*cell.cachedImage()));
    QCOMPARE(resolveNow(cell).image.size(), QSize(120, 90));
    QVERIFY(cell.coversNeed(*cell.cachedImage()));
    // and from disk, where only other sizes' variants are kept.
    kit::ImageCache::instance().clear();
    const FileThumbnailImage larger(vm, 120, 120, &lock);
    QCOMPARE(resolveNow(larger).image.size(), QSize(160, 120));
    QCOMPARE(fx.thumbnailRequests().size(), 3);
    // Its own variant is kept: shown again, it needs no request.
    QTRY_VERIFY(QFileInfo::exists(FileThumbnailCache::getCacheFilePath(user(), path + "-4096") + QLatin1Char('/') +
                                  larger.thumbKey()));
    kit::ImageCache::instance().clear();
    QCOMPARE(resolveNow(larger).image.size(), QSize(160, 120));
    // A smaller box is served by the larger picture already there.
    QCOMPARE(resolveNow(FileThumbnailImage(vm, 60, 60, &lock)).image.size(), QSize(160, 120));
    QCOMPARE(fx.thumbnailRequests().size(), 3);

    // A server picture smaller than the box is all there is: made for the box, it is final.
    const QString small = QStringLiteral("/photos/small.jpg");
    fx.op.putThumbnail(small, encodedImage(QSize(40, 30), Qt::blue));
    const FileThumbnailImage smallCell(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), "small.jpg", 10), user()), 90, 90,
        &lock);
    QCOMPARE(resolveNow(smallCell).image.size(), QSize(40, 30));
    QVERIFY(smallCell.coversNeed(*smallCell.cachedImage()));
    QCOMPARE(fx.thumbnailRequests().size(), 4);
}

void TestThumbnailLoader::tokenStaysOneParameter()
{
    // A token holding query and fragment characters is one value of the thumbnail's address.
    ThumbnailFixture fx;
    const QString path = QStringLiteral("/photos/a.jpg");
    fx.op.putThumbnail(path, encodedImage(QSize(240, 180), Qt::red));
    const QString token = QStringLiteral("t&sizeType=1.jpg#f?x=%41");
    fx.op.scriptEnvelope(Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 200, '"' + token.toUtf8() + '"',
                         QStringLiteral("ok"));
    ImageLock lock(QStringLiteral("photos"));
    const auto vm =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), QStringLiteral("a.jpg"), 10), user());
    resolveNow(FileThumbnailImage(vm, 60, 60, &lock));
    const auto requests = fx.thumbnailRequests();
    QCOMPARE(requests.size(), 1);
    const QList<QPair<QString, QString>> query{
        {"fileName", "a.jpg"}, {"filenamepath", path}, {"uploadToken", token}, {"sizeType", "240.jpg"}};
    QCOMPARE(requests[0].query, query);
}

// Rows are made for one user. After that user logs out and another signs in, a row of the first
// fetches nothing (neither token nor picture) and writes nothing into the new user's folder, and the
// new user's row of the same path shows the new user's picture, never the first one's from memory.
void TestThumbnailLoader::rowsKeepToTheirUser()
{
    ThumbnailFixture fx;
    ImageLock lock(QStringLiteral("photos"));
    const QString shared = QStringLiteral("/photos/a.jpg");
    fx.op.putThumbnail(shared, encodedImage(QSize(240, 180), Qt::red));
    fx.op.putThumbnail(QStringLiteral("/photos/late.jpg"), encodedImage(QSize(240, 180), Qt::red));
    const QPointer<LoginState> first(user());
    const QString firstFolder = FileThumbnailCache::getCacheDirPath(first);
    const ThumbnailLoadResult firstPicture = resolveNow(FileThumbnailImage(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), QStringLiteral("a.jpg"), 10), first), 60,
        60, &lock));
    QVERIFY2(firstPicture.ok(), qPrintable(firstPicture.error));
    QVERIFY(qRed(firstPicture.image.pixel(10, 10)) > 200);
    const auto lateRow =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), QStringLiteral("late.jpg"), 10), first);

    const QString next = QStringLiteral("13900000002");
    fx.op.setAccount(next, fx.op.areaNo());
    fx.op.setTokens(FakeOperator::newToken(QStringLiteral("b")), FakeOperator::newToken(QStringLiteral("rb")));
    fx.signIn();
    fx.op.putThumbnail(shared, encodedImage(QSize(240, 180), Qt::blue));
    const QString nextFolder = FileThumbnailCache::getCacheDirPath(user());
    QVERIFY(nextFolder != firstFolder);
    const int tokens = fx.op.control().requestCount(QStringLiteral("/nas/user/upload/userInfo"));

    QVERIFY(!resolveNow(FileThumbnailImage(lateRow, 60, 60, &lock)).ok());
    QCOMPARE(fx.op.control().requestCount(QStringLiteral("/nas/user/upload/userInfo")), tokens);
    QCOMPARE(fx.thumbnailRequests().size(), 1);
    QVERIFY(!QFileInfo::exists(nextFolder));

    const FileThumbnailImage nextRow(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/photos"), QStringLiteral("a.jpg"), 10), user()),
        60, 60, &lock);
    const ThumbnailLoadResult nextPicture = resolveNow(nextRow);
    QVERIFY2(nextPicture.ok(), qPrintable(nextPicture.error));
    QVERIFY(qBlue(nextPicture.image.pixel(10, 10)) > 200);
    const auto requests = fx.thumbnailRequests();
    QCOMPARE(requests.size(), 2);
    const auto grant = fx.op.fileGrant(requests[1].query.value(2).second);
    QVERIFY(grant);
    QCOMPARE(grant->account, next);
    QTRY_VERIFY(
        QFileInfo(FileThumbnailCache::getCacheFilePath(user(), shared + "-10") + QLatin1Char('/') + nextRow.thumbKey())
            .size() > 0);
}

void TestThumbnailLoader::serverErrors_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("truncateBy");
    QTest::addColumn<QString>("error");
    const QByteArray picture = encodedImage(QSize(40, 40), Qt::red);
    for (const QString &scheme : testsupport::kSchemes) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(scheme + QStringLiteral(", ") + QLatin1String(name))) << scheme;
        };
        row("not found") << 404 << QByteArray() << 0 << "download networkImage failed:404,image:/s/x.jpg";
        row("empty body") << 200 << QByteArray() << 0 << "networkImage is empty";
        row("partial content") << 206 << picture << 0 << QString();
        // A picture cut short is no picture, however much of it decodes.
        row("cut short") << 200 << picture << 20 << "download networkImage failed:0,image:/s/x.jpg, network error 2: ";
        row("past the size limit") << 200 << QByteArray(8 * 1024 * 1024 + 1, 'x') << 0
                                   << "(answer past its size limit)";
    }
}

void TestThumbnailLoader::serverErrors()
{
    QFETCH(QString, scheme);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, truncateBy);
    QFETCH(QString, error);
    ThumbnailFixture fx(scheme);
    testsupport::FakeResponse answer;
    answer.status = status;
    answer.body = body;
    answer.truncateBy = truncateBy;
    answer.contentType = "image/jpeg";
    fx.op.script(Role::Transfer, QStringLiteral("/nasforward/getThumbnail"), {answer});
    fx.op.putThumbnail(QStringLiteral("/s/x.jpg"), encodedImage(QSize(40, 40), Qt::green));
    const auto vm = FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/s"), QStringLiteral("x.jpg")), user());
    const ThumbnailLoadResult result = resolveNow(FileThumbnailImage(vm, 40, 40));
    if (error.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        return;
    }
    QVERIFY(!result.ok());
    QVERIFY2(result.error.startsWith(QStringLiteral("file thumbnail image request image bytes failed /s/x.jpg")),
             qPrintable(result.error));
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    // Nothing was cached: an equal provider asks the server again and now gets the picture.
    QVERIFY(!FileThumbnailImage(vm, 40, 40).cachedImage());
    const ThumbnailLoadResult retry = resolveNow(FileThumbnailImage(vm, 40, 40));
    QVERIFY2(retry.ok(), qPrintable(retry.error));
    QCOMPARE(fx.thumbnailRequests().size(), 2);
}

void TestThumbnailLoader::largeServerPictureKeptAsItCame_data()
{
    QTest::addColumn<int>("status");
    // A full answer of told length is read into one buffer the decode reads in place; a partial one
    // comes in pieces.
    QTest::newRow("whole answer") << 200;
    QTest::newRow("partial content") << 206;
}

void TestThumbnailLoader::largeServerPictureKeptAsItCame()
{
    // A small picture in a large file (a long text chunk of noise): shown as it is and kept byte for
    // byte, after its reply and the reply's buffer are gone.
    QFETCH(int, status);
    QImage picture(QSize(40, 30), QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QString noise;
    quint32 x = 7;
    for (int i = 0; i < 400000; ++i) {
        x = x * 1664525u + 1013904223u;
        noise += QChar(u'!' + char16_t((x >> 24) % 90));
    }
    picture.setText(QStringLiteral("noise"), noise);
    QByteArray body;
    QBuffer out(&body);
    out.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&out, "png"));
    QVERIFY2(body.size() > 256 * 1024, QByteArray::number(body.size()).constData());

    ThumbnailFixture fx;
    testsupport::FakeResponse answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = "image/png";
    fx.op.script(Role::Transfer, QStringLiteral("/nasforward/getThumbnail"), {answer});
    const QString path = QStringLiteral("/big/a.png");
    fx.op.putThumbnail(path, encodedImage(QSize(40, 30), Qt::green));
    const FileThumbnailImage provider(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/big"), QStringLiteral("a.png"), 10), user()), 60,
        60);
    const ThumbnailLoadResult result = resolveNow(provider);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.image.size(), QSize(40, 30));
    QCOMPARE(result.image.pixelColor(20, 15), QColor(Qt::blue));
    QTRY_COMPARE(
        readFile(FileThumbnailCache::getCacheFilePath(user(), path + "-10") + QLatin1Char('/') + provider.thumbKey()),
        body);
}

void TestThumbnailLoader::failedLoadReleasesTheLock()
{
    ThumbnailFixture fx;
    ImageLock lock(QStringLiteral("f"));
    // Three loads queue on one lock; the first two fail (no thumbnail, an audio file), the third runs.
    fx.op.putThumbnail(QStringLiteral("/f/ok.jpg"), encodedImage(QSize(40, 40), Qt::red));
    QObject receiver;
    QStringList answers;
    const auto load = [&](const QString &name) {
        FileThumbnailImage(FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/f"), name), user()), 40, 40,
                           &lock)
            .resolve(&receiver, [&answers, name](const ThumbnailLoadResult &r) {
                answers << name + (r.ok() ? QStringLiteral(" ok") : QStringLiteral(" ") + r.error);
            });
    };
    load(QStringLiteral("missing.jpg"));
    load(QStringLiteral("song.mp3"));
    load(QStringLiteral("ok.jpg"));
    QTRY_COMPARE(answers.size(), 3);
    answers.sort();  // the loads reach the lock in the order their disk reads end
    QVERIFY2(answers[0].startsWith(QStringLiteral("missing.jpg file thumbnail image request image bytes failed")),
             qPrintable(answers[0]));
    QCOMPARE(answers[1], QStringLiteral("ok.jpg ok"));
    QCOMPARE(answers[2], QStringLiteral("song.mp3 not support type of file to load thumbnail : /f/song.mp3"));
    QCOMPARE(lock.permitsTaken(), 0);
}

void TestThumbnailLoader::loadsThatMayNotRun()
{
    ThumbnailFixture fx;
    ImageLock lock(QStringLiteral("d"));
    // A download still running: refused before the lock.
    const auto running = FileThumbnailViewModel::fromDownloadRow(downloadRow("/d/e.jpg", 9, 0), user());
    ThumbnailLoadResult r = resolveNow(FileThumbnailImage(running, 40, 40, &lock));
    QCOMPARE(r.error, QStringLiteral("file should not load thumbnail : /d/e.jpg-9"));
    QCOMPARE(lock.permitsTaken(), 0);

    // Waiters turned away by reset fetch ahead while they wait, but are neither decoded nor shown.
    // Every answer is slow: whichever request reaches the server first (the holder's or a waiter's
    // early fetch), the holder keeps the permit while the other two wait.
    const testsupport::FakeResponse slow{200, encodedImage(QSize(8, 8), Qt::red), "image/jpeg", {}, 3000};
    fx.op.script(Role::Transfer, QStringLiteral("/nasforward/getThumbnail"), {slow, slow, slow});
    QObject receiver;
    QStringList errors;
    for (const QString name : {QStringLiteral("1.jpg"), QStringLiteral("2.jpg"), QStringLiteral("3.jpg")})
        FileThumbnailImage(FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/r"), name), user()), 40, 40,
                           &lock)
            .resolve(&receiver, [&errors](const ThumbnailLoadResult &res) { errors << res.error; });
    QTRY_COMPARE(lock.waiterCount(), 2);
    lock.reset();
    QTRY_COMPARE(errors.size(), 3);
    QCOMPARE(errors.count(QStringLiteral("load Thumbnail must require imageLock first")), 2);
    QTRY_COMPARE(fx.thumbnailRequests().size(), 3);
    QCOMPARE(lock.permitsTaken(), 0);

    // Without forcing, the lock is not waited for (iOS).
    lock.freeze();
    QVERIFY(await(lock.requireLock()));  // frozen, but the permit is free
    QCOMPARE(lock.permitsTaken(), 1);
    fx.op.putThumbnail(QStringLiteral("/n/free.jpg"), encodedImage(QSize(8, 8), Qt::red));
    const FileThumbnailImage free(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/n"), QStringLiteral("free.jpg")), user()), 40, 40,
        &lock, std::nullopt, std::nullopt, std::nullopt, false);
    QCOMPARE(free.imageLock(), nullptr);
    QVERIFY(resolveNow(free).ok());
}

void TestThumbnailLoader::unwantedLoadIsDropped()
{
    ThumbnailFixture fx;
    ImageLock lock(QStringLiteral("scroll"));
    fx.op.putThumbnail(QStringLiteral("/s/a.jpg"), encodedImage(QSize(8, 8), Qt::red));
    fx.op.putThumbnail(QStringLiteral("/s/b.jpg"), encodedImage(QSize(8, 8), Qt::red));
    QVERIFY(await(lock.requireLock()));  // a load of another row holds the permit
    auto row = std::make_unique<QObject>();
    bool answered = false;
    FileThumbnailImage(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/s"), QStringLiteral("a.jpg")), user()), 40, 40,
        &lock)
        .resolve(row.get(), [&answered](const ThumbnailLoadResult &) { answered = true; });
    QTRY_COMPARE(lock.waiterCount(), 1);
    // It fetches while it waits...
    QTRY_COMPARE(fx.thumbnailRequests().size(), 1);
    row.reset();  // ...and is scrolled away before its turn
    lock.releaseLock();
    QTRY_COMPARE(FileThumbnailImage::runningLoads(), 0);
    QVERIFY(!answered);
    QVERIFY(!FileThumbnailImage(
                 FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/s"), QStringLiteral("a.jpg")), user()),
                 40, 40, &lock)
                 .cachedImage());
    QCOMPARE(fx.thumbnailRequests().size(), 1);
    QCOMPARE(lock.permitsTaken(), 0);
    // The next row still loads.
    QVERIFY(resolveNow(FileThumbnailImage(FileThumbnailViewModel::fromNasFile(
                                              nasFile(QStringLiteral("/s"), QStringLiteral("b.jpg")), user()),
                                          40, 40, &lock))
                .ok());
}

void TestThumbnailLoader::rowScrolledAwayDuringItsFetchIsNotDecoded()
{
    ThumbnailFixture fx;
    ImageLock lock(QStringLiteral("fetching"));
    fx.op.putThumbnail(QStringLiteral("/f/a.jpg"), encodedImage(QSize(8, 8), Qt::red));
    auto gate = std::make_shared<testsupport::AnswerGate>();
    fx.op.transfer().holdAnswers(QStringLiteral("/nasforward/getThumbnail"), gate);
    std::atomic_int decoded{0};
    FileThumbnailUtil::setDecodeObserver([&decoded](QSize) { ++decoded; });
    const auto file =
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/f"), QStringLiteral("a.jpg")), user());
    auto row = std::make_unique<QObject>();
    bool answered = false;
    // Let in at once (no other load holds the permit): it fetches the picture itself.
    FileThumbnailImage(file, 40, 40, &lock).resolve(row.get(), [&answered](const ThumbnailLoadResult &) {
        answered = true;
    });
    QTRY_COMPARE(fx.thumbnailRequests().size(), 1);
    row.reset();  // scrolled away while the bytes are on their way
    gate->open();
    QTRY_COMPARE(FileThumbnailImage::runningLoads(), 0);
    FileThumbnailUtil::setDecodeObserver({});
    QVERIFY(!answered);
    QCOMPARE(decoded.load(), 0);
    QVERIFY(!FileThumbnailImage(file, 40, 40, &lock).cachedImage());
    QCOMPARE(lock.permitsTaken(), 0);
    // Back on screen, it loads.
    QVERIFY(resolveNow(FileThumbnailImage(file, 40, 40, &lock)).ok());
}

void TestThumbnailLoader::queuedLoadsFetchAheadUnlessFrozen()
{
    ThumbnailFixture fx;
    ImageLock lock(QStringLiteral("ahead"));
    const int queued = FileThumbnailImage::kFetchAhead + 2;
    for (int i = 0; i < queued; ++i)
        fx.op.putThumbnail(QStringLiteral("/q/%1.jpg").arg(i), encodedImage(QSize(8, 8), QColor(i * 20, 0, 0)));
    QVERIFY(await(lock.requireLock()));
    QObject row;
    int answered = 0;
    QList<int> wrong;  // rows answered with another row's picture, or none
    for (int i = 0; i < queued; ++i) {
        FileThumbnailImage(
            FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/q"), QStringLiteral("%1.jpg").arg(i)), user()),
            40, 40, &lock)
            .resolve(&row, [&answered, &wrong, i](const ThumbnailLoadResult &r) {
                ++answered;
                if (!r.ok() || std::abs(r.image.pixelColor(4, 4).red() - i * 20) > 6)
                    wrong << i;
            });
    }
    // While the permit is still held, every waiter gets its turn to fetch (more waiters than may
    // fetch at once), yet none is answered before it holds the permit.
    QTRY_COMPARE(lock.waiterCount(), queued);
    QTRY_COMPARE(fx.thumbnailRequests().size(), queued);
    QCOMPARE(answered, 0);
    lock.releaseLock();
    QTRY_COMPARE(answered, queued);
    QCOMPARE(wrong, QList<int>());
    // Each picture was asked for once.
    QCOMPARE(fx.thumbnailRequests().size(), queued);
    QCOMPARE(lock.permitsTaken(), 0);

    // A frozen folder's waiters fetch nothing until they are let in.
    kit::ImageCache::instance().clear();
    QVERIFY(await(lock.requireLock()));
    lock.freeze();
    fx.op.putThumbnail(QStringLiteral("/q/frozen.jpg"), encodedImage(QSize(8, 8), Qt::blue));
    bool frozenAnswered = false;
    FileThumbnailImage(
        FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/q"), QStringLiteral("frozen.jpg")), user()), 40,
        40, &lock)
        .resolve(&row, [&frozenAnswered](const ThumbnailLoadResult &r) { frozenAnswered = r.ok(); });
    QTRY_COMPARE(lock.waiterCount(), 1);
    QCOMPARE(fx.thumbnailRequests().size(), queued);
    lock.releaseLock();
    lock.unFreeze();
    QTRY_VERIFY(frozenAnswered);
    QCOMPARE(fx.thumbnailRequests().size(), queued + 1);
}

void TestThumbnailLoader::connectivity()
{
    ThumbnailFixture fx;
    // BMP is an image type without server thumbnails: only the whole file can give one.
    const QByteArray photo = encodedImage(QSize(800, 600), Qt::darkGreen, "bmp");
    fx.op.putFile(QStringLiteral("/c/big.bmp"), photo);
    const auto vm = FileThumbnailViewModel::fromNasFile(
        nasFile(QStringLiteral("/c"), QStringLiteral("big.bmp"), photo.size()), user());

    platform::Connectivity::instance().setScripted(platform::NetworkType::mobile);
    ThumbnailLoadResult r = resolveNow(FileThumbnailImage(vm, 100, 100));
    QCOMPARE(r.error, QStringLiteral("file thumbnail image request image bytes failed /c/big.bmp"));
    QCOMPARE(fx.op.transfer().requestCount(), 0);
    QCOMPARE(fx.op.control().requestCount(), 0);

    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    const FileThumbnailImage provider(vm, 100, 100);
    r = resolveNow(provider);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.size(), QSize(133, 100));
    QCOMPARE(fx.op.transfer().requestCount(QStringLiteral("/nasforward/file/download")), 1);
    // Kept decoded at display size, as PNG.
    const QString variant =
        FileThumbnailCache::getCacheFilePath(user(), vm->thumbnailKey()) + QLatin1Char('/') + provider.thumbKey();
    QTRY_VERIFY(QFileInfo::exists(variant));
    const QByteArray png = readFile(variant);
    QVERIFY(png.startsWith("\x89PNG"));
    QCOMPARE(QImage::fromData(png).size(), QSize(133, 100));
}

void TestThumbnailLoader::pdfFirstPage()
{
    ThumbnailFixture fx;
    const QString pdf = fx.docs.filePath(QStringLiteral("up/report.pdf"));
    QDir().mkpath(QFileInfo(pdf).path());
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A5));
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 200, 100), Qt::red);  // top left of page 1
        writer.newPage();
        painter.fillRect(QRect(0, 0, 420, 595), Qt::blue);  // page 2 is blue all over
    }
    const auto row =
        FileThumbnailViewModel::fromUploadRow(uploadRow("/docs", "report.pdf", QFileInfo(pdf).size(), pdf), user());
    const ThumbnailLoadResult r = resolveNow(FileThumbnailImage(row, 32, 32));
    QVERIFY2(r.ok(), qPrintable(r.error));
    // Page 1 at the page's own size, on white.
    QCOMPARE(r.image.size(), QPageSize(QPageSize::A5).sizePoints());
    QCOMPARE(r.image.pixelColor(20, 20), QColor(Qt::red));
    QCOMPARE(r.image.pixelColor(300, 400), QColor(Qt::white));
    QCOMPARE(fx.op.transfer().requestCount(), 0);
}

void TestThumbnailLoader::wholeFileRoad_data()
{
    // A picture without a server thumbnail (BMP) and a PDF come whole: bounded by their own size and
    // idle time, not by a server picture's cap or an API answer's whole deadline. `slow`: the body
    // goes in pieces 40 ms or more apart, for over a second, while an API answer's whole deadline is
    // 500 ms.
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("name");  // an .mp4 is a video whose cover is a server picture
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("listed");  // the size the listing gives
    QTest::addColumn<bool>("slow");
    QTest::addColumn<qint64>("hangAfter");  // the body stops after this many bytes; -1: never
    QTest::addColumn<QString>("error");     // empty: a red thumbnail
    constexpr qint64 MiB = 1024 * 1024;
    const QByteArray bmp = encodedImage(QSize(1800, 1800), Qt::red, "bmp");
    const QByteArray pdf20 = paddedPdf(20 * MiB);
    const QByteArray pdf30 = paddedPdf(30 * MiB);
    const QByteArray cover = encodedImage(QSize(40, 40), Qt::red);
    for (const QString &scheme : testsupport::kSchemes) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(scheme + QStringLiteral(", ") + QLatin1String(name))) << scheme;
        };
        row("9 MiB BMP") << "a.bmp" << bmp << qint64(bmp.size()) << false << qint64(-1) << QString();
        row("20 MiB PDF") << "a.pdf" << pdf20 << qint64(pdf20.size()) << false << qint64(-1) << QString();
        row("slow 30 MiB PDF that keeps sending")
            << "a.pdf" << pdf30 << qint64(pdf30.size()) << true << qint64(-1) << QString();
        // The same pace under the same deadline ends a server picture's fetch: the deadline holds.
        row("slow cover picture") << "a.mp4" << cover << qint64(50 * MiB) << true << qint64(-1)
                                  << "timed out after 500 ms in all while";
        row("server picture past its own cap") << "a.mp4" << QByteArray(8 * MiB + 1, 'x') << qint64(50 * MiB) << false
                                               << qint64(-1) << "(answer past its size limit)";
        row("whole file past its listed size")
            << "a.bmp" << bmp << qint64(bmp.size() - 1) << false << qint64(-1) << "(answer past its size limit)";
        row("listed past what the viewer opens")
            << "a.pdf" << pdf20 << 64 * MiB + 1 << false << qint64(-1) << "file of 67108865 bytes past the 67108864";
        // With no whole deadline, a peer that stops sending ends by the idle time-out.
        row("stops sending") << "a.pdf" << pdf20 << qint64(pdf20.size()) << false << 5 * MiB
                             << "timed out after 500 ms while";
    }
}

namespace {
// A video whose thumbnail is a cover picture at a fixed address.
class CoverSource final : public ThumbnailSource
{
public:
    CoverSource(QString path, QString address) : m_path(std::move(path)), m_address(std::move(address)) {}

    Kind kind() const override { return Kind::cameraRecording; }
    std::optional<QString> thumbnailKey() const override { return m_path; }
    std::optional<QString> filePath() const override { return m_path; }
    qint64 size() const override { return 0; }
    std::optional<FileType> fileType() const override { return FileTypes::getFileType(QStringLiteral("mp4")); }
    QString fileStatus() const override { return QStringLiteral("normal"); }
    QCoro::Task<QString> downloadUrl(QPointer<LoginState>) const override
    {
        QString address = m_address;
        co_return address;
    }
    bool isCoverItem() const override { return true; }
    QString toString() const override { return m_path; }

private:
    QString m_path;
    QString m_address;
};
}  // namespace

void TestThumbnailLoader::wholeFileRoad()
{
    QFETCH(QString, scheme);
    QFETCH(QString, name);
    QFETCH(QByteArray, body);
    QFETCH(qint64, listed);
    QFETCH(bool, slow);
    QFETCH(qint64, hangAfter);
    QFETCH(QString, error);
    ThumbnailFixture fx(scheme);
    const QString path = QStringLiteral("/big/") + name;
    const bool isCover = name.endsWith(QStringLiteral(".mp4"));
    const QString route = isCover ? QStringLiteral("/covers/a.jpg") : QStringLiteral("/nasforward/file/download");
    testsupport::FakeResponse answer{200, body, "application/octet-stream"};
    if (slow) {
        answer.pieceBytes = isCover ? 32 : 1024 * 1024;
        answer.pieceGapMs = isCover ? 60 : 40;
    }
    answer.hangAfter = hangAfter;
    fx.op.script(Role::Transfer, route, {answer});
    fx.op.putFile(path, body.left(64));
    const auto vm = isCover
                        ? std::make_shared<FileThumbnailViewModel>(
                              std::make_shared<CoverSource>(path, fx.op.baseUrl(Role::Transfer) + route.mid(1)), user())
                        : FileThumbnailViewModel::fromNasFile(nasFile(QStringLiteral("/big"), name, listed), user());
    // The address (and its token) is asked for at the API's own pace: only the fetch runs under the
    // short limits.
    QVERIFY(!wait(vm->downloadUrl()).isEmpty());
    HttpTransport::setApiDeadlineMs(slow ? 500 : HttpTransport::kApiDeadlineMs);
    FileThumbnailImage::setIdleMs(hangAfter >= 0 ? 500 : FileThumbnailImage::kIdleMs);
    const auto restore = qScopeGuard([] {
        HttpTransport::setApiDeadlineMs(HttpTransport::kApiDeadlineMs);
        FileThumbnailImage::setIdleMs(FileThumbnailImage::kIdleMs);
    });

    // Only the product's own limits may end these: a loaded machine under the sanitizers takes
    // well over the usual half minute to fetch and draw 30 MiB a piece at a time.
    const ThumbnailLoadResult r = resolveNow(FileThumbnailImage(vm, 40, 40), 10 * 60 * 1000);
    const int fetches = fx.op.transfer().requestCount(route);
    if (!error.isEmpty()) {
        QVERIFY(!r.ok());
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        // A file larger than the viewer opens is not fetched at all; a loaded machine may end the
        // slow one before its request is read.
        if (listed > 64 * 1024 * 1024 && !isCover)
            QCOMPARE(fetches, 0);
        else
            QVERIFY(fetches <= 1);
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.image.pixelColor(r.image.width() / 2, r.image.height() / 2), QColor(Qt::red));
    QCOMPARE(fetches, 1);
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestThumbnailLoader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thumbnail_loader.moc"
