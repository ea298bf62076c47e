/*
 * Exercises the loading states of one picture, deleting while previewing, and fetching and
 * decoding of images against a scripted disk and scripted HTTP servers. A test usually seeds files
 * or caches through PhotoFixture, adds faults or routes, then runs one asynchronous call with
 * awaitTask and compares the status sequence, the result code and the number of requests that
 * reached a server. Seeding comes before the call under test, because the outcome depends on what
 * that call finds. Where a state may settle after the awaited task ends, the checks poll with the
 * QTRY macros instead of reading once.
 */
#include "photo_fixture.h"
#include "tests/support/test_login.h"

#include <http/internal/http_transport.h>
#include <photo/internal/memory_image_loader.h>
#include <photo/network_image_loader.h>
#include <photo/photo_image_decoder.h>
#include <photo/photo_preview_notifier.h>
#include <photo/photo_view_model.h>
#include <thumbnail/file_thumbnail_cache.h>

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

// The declarations let both enums travel inside a QVariant, which is how QFETCH hands over row
// values and how statusesOf() reads recorded signal arguments.
Q_DECLARE_METATYPE(PhotoLoadStatus)
Q_DECLARE_METATYPE(PhotoOpResult)

class TestPhotoViewModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase before the other test functions, so the status type is registered
    // at run time before a QSignalSpy has to store it.
    void initTestCase() { qRegisterMetaType<PhotoLoadStatus>(); }

    // Qt Test calls the slot ending in _data first and then runs its twin once per row. The two
    // are matched by name, so they have to be renamed together.
    void loadWalksToTheFullPicture_data();
    void loadWalksToTheFullPicture();
    void repeatedCallsAreHarmless();
    void existenceCodes_data();
    void existenceCodes();
    void deleteKeepsTheRightNeighbour_data();
    void deleteKeepsTheRightNeighbour();
    void failedDeleteChangesNothing_data();
    void failedDeleteChangesNothing();

    void networkLoader_data();
    void networkLoader();
    void networkLoaderReadsNoLocalFile();
    void cachedLoaderNeitherDownloadsNorHandsOver();
    void largePhotoDecodesAtShownSize();
    void memoryLoaderKeysByIdentity();
    void loaderTexts_data();
    void loaderTexts();
    void selectorTitle_data();
    void selectorTitle();
};

namespace {
// Turns the recorded emissions into a list in the order they were sent, taking the first argument
// of each. Comparing whole lists catches a status that is missing, repeated or out of order, which
// a check of the final status would not.
QList<PhotoLoadStatus> statusesOf(const QSignalSpy &spy)
{
    QList<PhotoLoadStatus> out;
    for (const auto &args : spy) out << args.at(0).value<PhotoLoadStatus>();
    return out;
}
}  // namespace

// The two flags say which caches are filled before loading, and statuses is the exact sequence
// expected from statusChanged. The first and third rows expect the same sequence, so the cached
// case is told apart by originFromCache() and by the request count.
void TestPhotoViewModel::loadWalksToTheFullPicture_data()
{
    QTest::addColumn<bool>("thumbnail");
    QTest::addColumn<bool>("source");
    QTest::addColumn<QList<PhotoLoadStatus>>("statuses");
    QTest::newRow("thumbnail first, then the download address")
        << true << false << QList<PhotoLoadStatus>{PhotoLoadStatus::thumbnail, PhotoLoadStatus::located};
    QTest::newRow("no thumbnail: nothing until the address is known")
        << false << false << QList<PhotoLoadStatus>{PhotoLoadStatus::located};
    QTest::newRow("cached source: no download address asked")
        << true << true << QList<PhotoLoadStatus>{PhotoLoadStatus::thumbnail, PhotoLoadStatus::located};
}

void TestPhotoViewModel::loadWalksToTheFullPicture()
{
    QFETCH(bool, thumbnail);
    QFETCH(bool, source);
    QFETCH(QList<PhotoLoadStatus>, statuses);
    PhotoFixture f;
    // The space, the percent sign and the Chinese folder are characters that URL encoding changes.
    // The file name has to come back unchanged in the check on the named copy.
    const NasFile file = photoFile(QStringLiteral("/相册"), QStringLiteral("a 1%.jpg"));
    f.write(QStringLiteral("/相册/a 1%.jpg"), jpegOf(QSize(64, 48)));
    if (thumbnail)
        QVERIFY(awaitTask(FileThumbnailCache::saveThumbFile(f.login.state(), file, jpegOf(QSize(32, 24)), 32, 32)));
    if (source)
        QVERIFY(awaitTask(FileThumbnailCache::saveOriginImageToCache(f.login.state(), file, jpegOf(QSize(64, 48))))
                    .success);
    // The count is taken after seeding and just before the model is built, so requests made by the
    // set-up cannot be mistaken for requests made by load().
    const int tokenRequests = f.op.control().requestCount(QStringLiteral("/nas/user/upload/userInfo"));

    PhotoViewModel model(file, f.login.state());
    // The spy has to be attached before load(), or an early thumbnail status would be missed and
    // the sequence would come up short.
    QSignalSpy spy(&model, &PhotoViewModel::statusChanged);
    awaitTask(model.load());
    // Polling keeps the test independent of whether the last status is reached before or after the
    // load() task finishes.
    QTRY_COMPARE(model.loadStatus(), PhotoLoadStatus::located);
    QCOMPARE(statusesOf(spy), statuses);
    QCOMPARE(model.thumbnailFile().has_value(), thumbnail);
    QCOMPARE(model.originFromCache(), source);
    if (source) {
        QVERIFY(model.originFile());
        // With a cached source the model offers a file and no address, and the unchanged request
        // count shows that none was asked for. The other branch expects the reverse: an address
        // and no named file.
        QVERIFY(!model.imageUrl());
        QCOMPARE(f.op.control().requestCount(QStringLiteral("/nas/user/upload/userInfo")), tokenRequests);
        // The named copy beside the source is what sharing hands on.
        QTRY_VERIFY(model.originFilePath());
        QCOMPARE(QFileInfo(*model.originFilePath()).fileName(), QStringLiteral("a 1%.jpg"));
        // Shown from the cache, a lost named copy is made again from the cached file.
        const QString named = *model.originFilePath();
        // Removing the copy while the cached source stays sets up the case in which the model has
        // a picture to show but no named file.
        QVERIFY(QFile::remove(named));
        PhotoViewModel again(file, f.login.state());
        awaitTask(again.load());
        QTRY_COMPARE(again.loadStatus(), PhotoLoadStatus::located);
        // Loading alone does not restore the copy. The path stays empty until
        // imageDecodeCompleted() reports success, and then it is the same path as before.
        QVERIFY(!again.originFilePath());
        awaitTask(again.imageDecodeCompleted(true, QImage(64, 48, QImage::Format_RGB32)));
        QCOMPARE(again.originFilePath(), std::optional<QString>(named));
        QFile copy(named);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The bytes must equal the seeded JPEG. The blank QImage passed to imageDecodeCompleted()
        // has the same size but is not what gets written, so the copy comes from the cached file
        // and not from the decoded image.
        QCOMPARE(copy.readAll(), jpegOf(QSize(64, 48)));
    } else {
        QVERIFY(model.imageUrl() && model.imageUrl()->contains(QStringLiteral("/nasforward/getRangeFile")));
        QVERIFY(!model.originFilePath());
    }
}

// Walks one model through load, failure, reload and completion, repeating calls along the way. The
// steps build on each other: the spy counts and the kept thumbnail depend on what came before, so
// the order cannot be changed freely.
void TestPhotoViewModel::repeatedCallsAreHarmless()
{
    PhotoFixture f;
    const NasFile file = photoFile(QStringLiteral("/p"), QStringLiteral("b.jpg"));
    const QByteArray full = jpegOf(QSize(80, 60));
    f.write(QStringLiteral("/p/b.jpg"), full);
    QVERIFY(awaitTask(FileThumbnailCache::saveThumbFile(f.login.state(), file, jpegOf(QSize(32, 24)), 32, 32)));
    PhotoViewModel model(file, f.login.state());
    QSignalSpy spy(&model, &PhotoViewModel::statusChanged);
    awaitTask(model.load());
    awaitTask(model.load());
    QTRY_COMPARE(model.loadStatus(), PhotoLoadStatus::located);
    awaitTask(model.load());
    // Three load() calls, two before the address is known to be located and one after, give two
    // emissions in all: thumbnail and located.
    QCOMPARE(spy.count(), 2);

    // A failure: reported twice, notified once; a reload looks again but keeps the thumbnail.
    const std::optional<QString> thumbnail = model.thumbnailFile();
    model.imageLoadFailed();
    model.imageLoadFailed();
    // notifiedStatus() is polled because it may follow the reported failure with a delay. The
    // count then goes from 2 to 3, so two failure reports add a single emission.
    QTRY_COMPARE(model.notifiedStatus(), PhotoLoadStatus::failed);
    QCOMPARE(spy.count(), 3);
    spy.clear();
    awaitTask(model.reload());
    QTRY_COMPARE(model.loadStatus(), PhotoLoadStatus::located);
    QCOMPARE(model.thumbnailFile(), thumbnail);
    // A reload announces none first, which the first load did not do, because the status really
    // goes back from failed. The thumbnail step is announced again although the thumbnail file is
    // unchanged.
    QCOMPARE(statusesOf(spy),
             (QList<PhotoLoadStatus>{PhotoLoadStatus::none, PhotoLoadStatus::thumbnail, PhotoLoadStatus::located}));

    // The downloaded bytes are kept once, however often they are reported.
    spy.clear();
    awaitTask(model.bytesLoadCompleted(full));
    // The second report carries a different picture, a small red one. If it replaced the first,
    // the comparison of the named file with full would fail.
    awaitTask(model.bytesLoadCompleted(jpegOf(QSize(10, 10), Qt::red)));
    QCOMPARE(statusesOf(spy), QList<PhotoLoadStatus>{PhotoLoadStatus::shown});
    QVERIFY(model.originFilePath());
    QFile named(*model.originFilePath());
    QVERIFY(named.open(QIODevice::ReadOnly));
    QCOMPARE(named.readAll(), full);
    // The cached source and the named copy share a directory, the source under the fixed name
    // "source". The cache lookup must return the source, not the copy.
    QCOMPARE(awaitTask(FileThumbnailCache::getOriginImageFilePath(f.login.state(), file)),
             QFileInfo(*model.originFilePath()).path() + QStringLiteral("/source"));
}

void TestPhotoViewModel::existenceCodes_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("nasCode");  // a scripted NAS answer code; empty acts on the disk
    QTest::addColumn<PhotoOpResult>("expected");
    QTest::newRow("exists") << true << QString() << PhotoOpResult::ok;
    QTest::newRow("gone") << false << QString() << PhotoOpResult::missing;
    // In the rows with a code the file is present, so a result other than ok can come only from
    // the scripted answer and not from the disk.
    QTest::newRow("time-out") << true << QStringLiteral("-5") << PhotoOpResult::timeout;
    QTest::newRow("offline") << true << QStringLiteral("-6") << PhotoOpResult::offline;
    QTest::newRow("refused") << true << QStringLiteral("12099") << PhotoOpResult::failed;
}

void TestPhotoViewModel::existenceCodes()
{
    QFETCH(bool, present);
    QFETCH(QString, nasCode);
    QFETCH(PhotoOpResult, expected);
    PhotoFixture f;
    if (present)
        f.write(QStringLiteral("/p/c.jpg"), "x");
    if (!nasCode.isEmpty())
        f.disk.addFault(QStringLiteral("capacity.nas.cloud.file.exist"), {nasCode, QStringLiteral("scripted")});
    // The notifier gets an empty list, since isImageExist() is handed the file to check and does
    // not need it to be among the previewed pictures.
    PhotoPreviewNotifier notifier({}, 0, nastest::currentLogin());
    QCOMPARE(awaitTask(notifier.isImageExist(photoFile(QStringLiteral("/p"), QStringLiteral("c.jpg")))), expected);
}

// Expected positions count the pictures that remain. Deleting index 2 of p0 to p4 leaves p0, p1,
// p3, p4, so index 2 now shows p3. Deleting index 4 leaves positions 0 to 3, so the index steps
// back to 3, which is also p3. Deleting the only picture gives -1 and no current picture.
void TestPhotoViewModel::deleteKeepsTheRightNeighbour_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("indexAfter");
    QTest::addColumn<QString>("shownAfter");
    QTest::newRow("first") << 5 << 0 << 0 << "p1.jpg";
    QTest::newRow("middle") << 5 << 2 << 2 << "p3.jpg";
    QTest::newRow("last: the one before") << 5 << 4 << 3 << "p3.jpg";
    QTest::newRow("the only one") << 1 << 0 << -1 << "";
}

void TestPhotoViewModel::deleteKeepsTheRightNeighbour()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(int, indexAfter);
    QFETCH(QString, shownAfter);
    PhotoFixture f;
    QList<NasFile> files;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        f.write(QStringLiteral("/d/") + name, "x");
        files << photoFile(QStringLiteral("/d"), name);
    }
    PhotoPreviewNotifier notifier(files, index, nastest::currentLogin());
    QSignalSpy changed(&notifier, &PhotoPreviewNotifier::changed);
    // The result is optional because an index outside the list gives no value at all, as the last
    // check of failedDeleteChangesNothing() shows. A valid index gives a code.
    const std::optional<PhotoOpResult> result = awaitTask(notifier.deleteImage(index));
    QCOMPARE(result, std::optional<PhotoOpResult>(PhotoOpResult::ok));
    QVERIFY(!QFileInfo::exists(f.local(QStringLiteral("/d/p%1.jpg").arg(index))));
    QCOMPARE(notifier.count(), count - 1);
    // files() keeps its full length while count() drops by one, so index() must not be used to
    // look into files() after a delete. In the "middle" row, index 2 of the original list is the
    // deleted p2, while currentImage() is p3.
    QCOMPARE(notifier.files().size(), count);
    QCOMPARE(notifier.index(), indexAfter);
    QCOMPARE(notifier.currentImage() ? notifier.currentImage()->name.value_or(QString()) : QString(), shownAfter);
    QVERIFY(notifier.hasDeleted());
    // Count, index and current picture change together under one signal, so a listener is not told
    // about a half-finished step.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(notifier.isEmpty(), count == 1);
}

// The method column picks which NAS call fails. deleteImage() checks existence before deleting, so
// the same code -5 ends as missing when the check fails and as timeout when the delete itself
// fails.
void TestPhotoViewModel::failedDeleteChangesNothing_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("nasCode");
    QTest::addColumn<PhotoOpResult>("expected");
    // Any failed existence check counts as a missing picture, a time-out included.
    QTest::newRow("check timed out") << "capacity.nas.cloud.file.exist"
                                     << "-5" << PhotoOpResult::missing;
    QTest::newRow("delete timed out") << "capacity.nas.cloud.file.delete"
                                      << "-5" << PhotoOpResult::timeout;
    QTest::newRow("delete refused") << "capacity.nas.cloud.file.delete"
                                    << "12099" << PhotoOpResult::failed;
}

void TestPhotoViewModel::failedDeleteChangesNothing()
{
    QFETCH(QString, method);
    QFETCH(QString, nasCode);
    QFETCH(PhotoOpResult, expected);
    PhotoFixture f;
    f.write(QStringLiteral("/d/a.jpg"), "x");
    f.write(QStringLiteral("/d/b.jpg"), "x");
    PhotoPreviewNotifier notifier({photoFile(QStringLiteral("/d"), QStringLiteral("a.jpg")),
                                   photoFile(QStringLiteral("/d"), QStringLiteral("b.jpg"))},
                                  1, nastest::currentLogin());
    f.disk.addFault(method, {nasCode, QStringLiteral("scripted")});
    QCOMPARE(awaitTask(notifier.deleteImage(1)), std::optional<PhotoOpResult>(expected));
    // After a failure the list, the index, the deleted flag and the file on the disk must all be
    // as before, so that the picture stays in view and can be deleted again.
    QCOMPARE(notifier.count(), 2);
    QCOMPARE(notifier.index(), 1);
    QVERIFY(!notifier.hasDeleted());
    QVERIFY(QFileInfo::exists(f.local(QStringLiteral("/d/b.jpg"))));
    // Index 2 is one past the end of two pictures. The call answers with no value, which a caller
    // can tell apart from a failed delete.
    QVERIFY(!awaitTask(notifier.deleteImage(2)).has_value());
}

// The error column is matched as a part of the message, and it also steers the test: empty means
// success, and a text containing "decoded" makes the server send HTML instead of a picture.
void TestPhotoViewModel::networkLoader_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<QString>("error");  // empty: the picture arrives
    QTest::addColumn<int>("truncateBy");
    QTest::addColumn<bool>("slow");  // sent in small pieces past twice an API answer's whole deadline
    QTest::newRow("200") << 200 << true << QString() << 0 << false;
    QTest::newRow("206 counts as an answer") << 206 << true << QString() << 0 << false;
    QTest::newRow("empty body") << 200 << false << QStringLiteral("NetworkImageLoader is an empty file: ") << 0
                                << false;
    QTest::newRow("404") << 404 << true << QStringLiteral("statusCode: 404") << 0 << false;
    QTest::newRow("not a picture") << 200 << true << QStringLiteral("cannot be decoded") << 0 << false;
    // A picture cut short is no picture, however much of it decodes.
    QTest::newRow("cut short") << 200 << true << QStringLiteral("network error 2: ") << 20 << false;
    // A whole picture is bounded by its idle time, not by the whole deadline of an API answer.
    QTest::newRow("slow but steady") << 200 << true << QString() << 0 << true;
}

void TestPhotoViewModel::networkLoader()
{
    QFETCH(int, status);
    QFETCH(bool, withBody);
    QFETCH(QString, error);
    QFETCH(int, truncateBy);
    QFETCH(bool, slow);
    PhotoFixture f;
    const QByteArray picture =
        error.contains(QStringLiteral("decoded")) ? QByteArray("<html>no</html>") : jpegOf(QSize(40, 30));
    constexpr int kDeadlineMs = 300;
    // Integer division can leave a remainder, hence a possible extra piece: 1000 bytes give pieces
    // of 83, twelve of them and a last one of 4. qMax keeps the size from becoming 0, the value
    // used by the rows that are not slow.
    const int pieceBytes = slow ? qMax(1, int(picture.size() / 12)) : 0;
    HttpTransport::setApiDeadlineMs(slow ? kDeadlineMs : HttpTransport::kApiDeadlineMs);
    // The deadline is shared by the whole process, and a failing QVERIFY or QCOMPARE returns from
    // the function at once. The guard restores the value on every such path, so later rows do not
    // inherit 300 ms.
    const auto restore = qScopeGuard([] { HttpTransport::setApiDeadlineMs(HttpTransport::kApiDeadlineMs); });
    f.op.transfer().route(QStringLiteral("GET"), QStringLiteral("/img"), [=](const testsupport::RecordedRequest &) {
        testsupport::FakeResponse r;
        r.status = status;
        r.truncateBy = truncateBy;
        // Twelve pieces or more, each after a gap of a third of the deadline: four deadlines in all.
        r.pieceBytes = pieceBytes;
        // A third of 300 ms is 100 ms, so each pause stays well inside the deadline while twelve
        // of them add up to 1200 ms.
        r.pieceGapMs = slow ? kDeadlineMs / 3 : 0;
        // The type claims JPEG even when the body is HTML, so that row has to fail in decoding and
        // not on the header.
        r.contentType = "image/jpeg";
        r.body = withBody ? picture : QByteArray();
        return r;
    });
    const QString url = f.op.transfer().url(QStringLiteral("/img"));
    QList<QByteArray> handed;
    QStringList errors;
    NetworkImageLoader loader(
        url, [&](QByteArray bytes) { handed << bytes; }, [&](QString e) { errors << e; });
    PhotoImageResult result = awaitTask(NetworkImageLoader::load(loader, QSize(400, 400)));
    if (error.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.image.size(), QSize(40, 30));
        // The callback receives the bytes exactly as sent, once, and not a re-encoded picture. The
        // 40 by 30 image also stays that size inside the 400 by 400 bound.
        QCOMPARE(handed, QList<QByteArray>{picture});
        QVERIFY(errors.isEmpty());
        return;
    }
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    QCOMPARE(errors.size(), 1);
    QVERIFY(handed.isEmpty());
    // A failure is not cached: the next attempt asks again.
    result = awaitTask(NetworkImageLoader::load(loader, QSize(400, 400)));
    QVERIFY(!result.ok());
    // Two loads make two requests, which also shows that a failing load does not retry by itself.
    QCOMPARE(f.op.transfer().requestCount(QStringLiteral("/img")), 2);
}

// An address from a server names the network only, never a file of the phone.
void TestPhotoViewModel::networkLoaderReadsNoLocalFile()
{
    PhotoFixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A valid picture is written and closed first, so the refusal below cannot be put down to a
    // missing or unreadable file.
    file.write(jpegOf(QSize(20, 20)));
    file.close();
    QStringList errors;
    NetworkImageLoader loader(QUrl::fromLocalFile(path).toString(), {}, [&](QString e) { errors << e; });
    const PhotoImageResult result = awaitTask(NetworkImageLoader::load(loader, QSize(100, 100)));
    QVERIFY(!result.ok());
    QVERIFY2(result.error.startsWith(QStringLiteral("NetworkImageLoader has no usable address: ")),
             qPrintable(result.error));
    QCOMPARE(errors.size(), 1);
}

// Two loaders with the same address but different callbacks are equal and hash alike, so the
// second load is answered from the first one's result. Its callback stays silent, which means that
// code needing the downloaded bytes cannot count on being called for each load.
void TestPhotoViewModel::cachedLoaderNeitherDownloadsNorHandsOver()
{
    PhotoFixture f;
    f.op.transfer().route(QStringLiteral("GET"), QStringLiteral("/img"), [](const testsupport::RecordedRequest &) {
        testsupport::FakeResponse r;
        r.contentType = "image/jpeg";
        r.body = jpegOf(QSize(20, 20));
        return r;
    });
    const QString url = f.op.transfer().url(QStringLiteral("/img"));
    int firstHanded = 0;
    int secondHanded = 0;
    NetworkImageLoader first(url, [&](QByteArray) { ++firstHanded; });
    NetworkImageLoader second(url, [&](QByteArray) { ++secondHanded; });
    QVERIFY(first == second);
    QVERIFY(qHash(first) == qHash(second));
    QVERIFY(awaitTask(NetworkImageLoader::load(first, QSize(100, 100))).ok());
    QVERIFY(awaitTask(NetworkImageLoader::load(second, QSize(100, 100))).ok());
    QCOMPARE(f.op.transfer().requestCount(QStringLiteral("/img")), 1);
    QCOMPARE(firstHanded, 1);
    QCOMPARE(secondHanded, 0);
}

void TestPhotoViewModel::largePhotoDecodesAtShownSize()
{
    PhotoFixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(jpegOf(QSize(6000, 4000)));
    out.close();
    const QSize bound(1125, 2436);
    const PhotoImageResult decoded = awaitTask(PhotoImageDecoder::decodeFile(path, bound));
    QVERIFY(decoded.ok());
    // The smaller ratio decides: 1125/6000 is 0.1875 and 2436/4000 is 0.609, so the height becomes
    // 4000 times 0.1875, which is 750. imageSize() still reports the stored 6000 by 4000.
    QCOMPARE(decoded.image.size(), QSize(1125, 750));
    QCOMPARE(awaitTask(PhotoImageDecoder::imageSize(path)), QSize(6000, 4000));
    // Never enlarged.
    QCOMPARE(PhotoImageDecoder::fittedSize(QSize(100, 50), bound), QSize(100, 50));
}

void TestPhotoViewModel::memoryLoaderKeysByIdentity()
{
    const QByteArray bytes = jpegOf(QSize(16, 16));
    // Both pointers hold equal bytes in separate QByteArray objects. Loaders are equal when they
    // share the object, so first equals same but not other, although the contents match.
    auto a = std::make_shared<const QByteArray>(bytes);
    auto b = std::make_shared<const QByteArray>(bytes);
    int loaded = 0;
    QStringList errors;
    MemoryImageLoader first(
        a, [&] { ++loaded; }, [&](QString e) { errors << e; });
    MemoryImageLoader same(
        a, [] {}, [](QString) {});
    MemoryImageLoader other(
        b, [] {}, [](QString) {});
    QVERIFY(first == same);
    QVERIFY(!(first == other));
    QVERIFY(awaitTask(MemoryImageLoader::load(first, QSize(8, 8))).ok());
    QCOMPARE(loaded, 1);
    MemoryImageLoader broken(
        std::make_shared<const QByteArray>("nope"), [&] { ++loaded; }, [&](QString e) { errors << e; });
    QVERIFY(!awaitTask(MemoryImageLoader::load(broken, QSize(8, 8))).ok());
    QCOMPARE(loaded, 1);
    // One error after both loads means that the good picture raised none and the broken one raised
    // exactly one, while loaded stayed at 1.
    QCOMPARE(errors.size(), 1);
}

// A whole scale keeps its decimal, so 1 is written "1.0", and a fraction uses the fewest digits
// that still name the number, so 0.1 does not turn into a long expansion.
void TestPhotoViewModel::loaderTexts_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("scaleText");
    QTest::newRow("one") << 1.0 << "1.0";
    QTest::newRow("whole") << 2.0 << "2.0";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("shortest form") << 0.1 << "0.1";
}

void TestPhotoViewModel::loaderTexts()
{
    QFETCH(double, scale);
    QFETCH(QString, scaleText);
    const NetworkImageLoader network(
        QStringLiteral("http://h/a b.jpg"), [](QByteArray) {}, {}, scale);
    // The address is printed as it was given, with the space left unencoded.
    QCOMPARE(network.toString(),
             QStringLiteral("NetworkImageLoader(\"http://h/a b.jpg\", scale: ") + scaleText + QLatin1Char(')'));
    const MemoryImageLoader memory(
        std::make_shared<const QByteArray>("x"), [] {}, [](QString) {}, scale);
    // Only the two ends of the text are compared, because what follows the # sign is not fixed by
    // this test.
    QVERIFY2(memory.toString().startsWith(QStringLiteral("MemoryImageLoader(QByteArray#")),
             qPrintable(memory.toString()));
    QVERIFY2(memory.toString().endsWith(QStringLiteral(", scale: ") + scaleText + QLatin1Char(')')),
             qPrintable(memory.toString()));
}

// A limit of 0 means no maximum. With a maximum the title shows picked/maximum even for 0 picked;
// without one it shows the bare count, and at 0 the brackets disappear.
void TestPhotoViewModel::selectorTitle_data()
{
    QTest::addColumn<int>("maxLimit");
    QTest::addColumn<int>("picked");
    QTest::addColumn<QString>("title");
    QTest::newRow("a maximum") << 9 << 3 << "云冲印(3/9)";
    QTest::newRow("a maximum, none picked") << 9 << 0 << "云冲印(0/9)";
    QTest::newRow("no maximum, two picked") << 0 << 2 << "云冲印(2)";
    QTest::newRow("no maximum, none picked") << 0 << 0 << "云冲印";
}

void TestPhotoViewModel::selectorTitle()
{
    QFETCH(int, maxLimit);
    QFETCH(int, picked);
    QFETCH(QString, title);
    QCOMPARE(PhotoPreviewNotifier::selectorTitle(maxLimit, picked), title);
}

// QTEST_MAIN creates the application object that event-driven waiting needs. The moc include comes
// after the class because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(TestPhotoViewModel)
#include "tst_photo_view_model.moc"
