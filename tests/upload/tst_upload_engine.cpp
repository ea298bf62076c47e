#include "upload_fixture.h"

#include <core/logger/log.h>
#include <http/cancel_token.h>
#include <login/local/local_storage.h>
#include <platform/connectivity.h>
#include <platform/photo_library.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>

using testsupport::FakeNasDisk;
using testsupport::FakeOperator;
using testsupport::FakeResponse;

// Qt Test runs each private slot as one test, and a slot with a matching _data function once per
// row of its table. Each test builds its own fixture, so queue, server scripts and NAS folder do
// not carry over between rows.
class TestUploadEngine : public QObject
{
    Q_OBJECT

private slots:
    // The table comes from the shared helper, which has to supply the "scheme" column that the
    // test fetches.
    void httpUploadArrivesWholeUnderFinalName_data() { testsupport::schemeRows(); }
    void httpUploadArrivesWholeUnderFinalName();
    void emptyFileUploads();
    void pieceFailures_data();
    void pieceFailures();
    void storedPieceKeptWhenTheNextFailsAtOnce();
    void tokenStaysOneParameter();
    void md5BusyCodes_data();
    void md5BusyCodes();
    void temporaryFileDigestDecides_data();
    void temporaryFileDigestDecides();
    void renameRetries_data();
    void renameRetries();
    void takenNameEndsDoneOnlyForTheSameBytes_data();
    void takenNameEndsDoneOnlyForTheSameBytes();
    void taskIdsCarryTheirOwner();
    void queueOrderAndStops();
    void networkLossPausesEverything();
    void stoppedTaskEndsItsPieceRequest_data();
    void stoppedTaskEndsItsPieceRequest();
    void transferServerStoppedMidUploadThenRetried_data() { testsupport::schemeRows(); }
    void transferServerStoppedMidUploadThenRetried();
    void missingAssetFailsWhenNoOneTakesTheRow();
};

// The size is chosen so that the last piece is short: 37 MiB + 123 bytes in pieces of 2 MiB gives
// 18 full pieces (36 MiB) and one of 1,048,699 bytes, 19 requests in all. The name holds a space,
// a percent sign and an underscore, so wrong escaping on the way to the NAS would show up as a
// different file name.
void TestUploadEngine::httpUploadArrivesWholeUnderFinalName()
{
    QFETCH(QString, scheme);
    UploadFixture fx(true, scheme);
    const qint64 size = 37LL * 1024 * 1024 + 123;
    const QString path = fx.makeFile(QStringLiteral("movie 100%_a.bin"), size);
    QStringList logLines;
    // The listener writes into a local list, so it is taken off again once the upload has ended
    // and before the list is examined.
    const int listener = Log::shared().addRecordListener([&](const LogRecord &r) { logLines << r.message; });
    UploadItemVModel *item = fx.add(path);
    QVERIFY(item);
    QList<qint64> progress;
    connect(item, &UploadItemVModel::changed, item, [&] { progress << item->uploadedSize(); });

    fx.session.get().uploader().upload(item);
    // Each piece's cancel token goes with its piece: none pile up on the task.
    QPointer<UploaderTask> task = fx.session.get().uploader().tasks().value(0);
    // The event loop has not turned since upload(), so this requires the running task to be there
    // as soon as that call returns.
    QVERIFY(task);
    int mostTokens = 0;
    // Samples the token count at each change of the row. The QPointer turns null if the task is
    // destroyed, so a change reported after that is skipped instead of reading a dead object.
    connect(item, &UploadItemVModel::changed, item, [&] {
        if (task)
            mostTokens = std::max(mostTokens, int(task->findChildren<CancelToken *>().size()));
    });
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    Log::shared().removeRecordListener(listener);
    // At least one token proves that sampling saw a piece under way. The upper bound of 3 is far
    // below the 19 pieces, so tokens that stayed on the task until its end would break it.
    QVERIFY2(mostTokens >= 1 && mostTokens <= 3, qPrintable(QString::number(mostTokens)));

    QVERIFY(fx.nasBytes(QStringLiteral("/up/movie 100%_a.bin")) == UploadFixture::fileBytes(path));
    // The bytes travel under the name with ".crash" added; after the rename nothing may remain
    // there.
    QVERIFY(!QFileInfo::exists(fx.nasRoot.path() + QStringLiteral("/up/movie 100%_a.bin.crash")));

    // One request per piece, in order, each at its own offset, into the temporary name.
    const auto pieces = fx.op.transfer().requests(FakeOperator::kUploadPath);
    // Exactly 19 also means that no piece was repeated in an undisturbed upload.
    QCOMPARE(pieces.size(), 19);
    for (int i = 0; i < pieces.size(); ++i) {
        const auto &r = pieces.at(i);
        QString offset, name;
        // Starts at -1 so that a request without a "content" part fails the length check instead
        // of passing for an empty piece.
        qint64 length = -1;
        for (const auto &part : r.parts) {
            if (part.name == QLatin1String("offset"))
                offset = QString::fromUtf8(part.content);
            if (part.name == QLatin1String("fileName"))
                name = QString::fromUtf8(part.content);
            if (part.name == QLatin1String("content"))
                length = part.content.size();
        }
        QCOMPARE(offset, QString::number(qint64(i) * 2097152));
        QCOMPARE(name, QStringLiteral("movie 100%_a.bin.crash"));
        // For i = 18 the expected length is 38,797,435 - 37,748,736 = 1,048,699 bytes; the pieces
        // before it are full.
        QCOMPARE(length, i < 18 ? 2097152 : size - 18 * 2097152);
    }
    // The MD5 of the temporary file was asked before the rename.
    const QStringList methods = fx.disk.methodLog();
    const int md5At = methods.indexOf(QStringLiteral("capacity.nas.cloud.file.mda"));
    const int renameAt = methods.indexOf(QStringLiteral("capacity.nas.cloud.file.rename"));
    // indexOf gives -1 for a method that was never called. Without the first condition, a missing
    // MD5 request would still satisfy "rename comes later".
    QVERIFY2(md5At >= 0 && renameAt > md5At, qPrintable(methods.join(QLatin1Char(','))));

    // Progress rose to the whole file; the stored row is finished with every piece.
    QVERIFY(!progress.isEmpty());
    QVERIFY(progress.last() >= size);
    QVERIFY(item->uploadSpeed() >= 0);
    // taskPieces holds one character per piece, '1' for stored and '0' for still to send.
    QCOMPARE(item->taskPieces(), QString(19, QLatin1Char('1')));
    QCoreApplication::sendPostedEvents();  // the last writes run in the database's queued turn
    FileTransferDatabase::closeDatabase();
    // A second data source, set up after the database was closed, has to load the row from
    // storage. Checking only the live item would not show that the finished state was written.
    UploadDataSource reloaded(&fx.session.get().login(), fx.session.records(), nullptr);
    await(reloaded.initialize());
    QCOMPARE(reloaded.rowCount(UploadFileStatus::uploadSuccess), 1);
    UploadItemVModel *stored = UploadFixture::finishedRow(reloaded, 0);
    QVERIFY(stored);
    QCOMPARE(stored->taskPieces(), QString(19, QLatin1Char('1')));

    // The upload token never reaches a log line.
    const QStringList tokens = fx.op.fileTokensFor(QStringLiteral("/up/movie 100%_a.bin"));
    QVERIFY(!tokens.isEmpty());
    // The loop below proves only that the token is absent, which would also hold if the request
    // address were not logged at all. Seeing the masked form at least once shows that the address
    // was logged with the token replaced.
    bool sawMasked = false;
    for (const QString &line : logLines) {
        for (const QString &token : tokens) QVERIFY2(!line.contains(token), qPrintable(line));
        sawMasked |= line.contains(QStringLiteral("uploadToken=***"));
    }
    QVERIFY(sawMasked);
}

// A file of zero bytes has no content to cut into pieces, yet it must still end as a finished row
// and a real file on the NAS.
void TestUploadEngine::emptyFileUploads()
{
    UploadFixture fx;
    const QString path = fx.makeFile(QStringLiteral("empty.txt"), 0);
    UploadItemVModel *item = fx.add(path);
    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    // isFile() comes first because QFileInfo::size() is 0 for a missing file too, so the size
    // check alone would pass with nothing uploaded.
    QVERIFY(QFileInfo(fx.nasRoot.path() + QStringLiteral("/up/empty.txt")).isFile());
    QCOMPARE(QFileInfo(fx.nasRoot.path() + QStringLiteral("/up/empty.txt")).size(), 0);
}

// The answers are used up one per request, in order; once they run out, the server handles
// requests normally. An error of -1 means that none is expected.
void TestUploadEngine::pieceFailures_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QList<FakeResponse>>("answers");
    QTest::addColumn<int>("endStatus");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("requests");
    const FakeResponse broken = FakeResponse::envelope(500, "null", QStringLiteral("boom"));
    FakeResponse dropped;
    dropped.dropConnection = true;
    for (const QString &scheme : testsupport::kSchemes) {
        // Opens a row with the scheme already filled in and returns it, so the caller streams the
        // remaining columns in the order they were declared: answers, endStatus, error, requests.
        const auto row = [&scheme](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(scheme), name) << scheme;
        };
        // The file has two pieces. The first one fails three times and is stored on its fourth
        // try, then the second goes once: 2 + 3 = 5 requests.
        row("three failures, then stored")
            << QList<FakeResponse>{broken, dropped, broken} << int(UploadStatus::finish) << -1 << 2 + 3;
        // The fourth failure of one piece ends the task, so the second piece is never sent and the
        // count stays at 4.
        row("four failures fail the task") << QList<FakeResponse>{broken, broken, broken, broken}
                                           << int(UploadStatus::fail) << int(UploadError::other) << 4;
        // A full device is final: one request, then failure with its own error code instead of the
        // general one.
        row("device full, no retry") << QList<FakeResponse>{FakeOperator::deviceFull()} << int(UploadStatus::fail)
                                     << int(UploadError::noDiskSpace) << 1;
        // The refused request counts as well: one with the expired token, then both pieces with a
        // new one, 3 in all.
        row("expired token is fetched anew")
            << QList<FakeResponse>{FakeResponse::envelope(1009, "null", QStringLiteral("expired"))}
            << int(UploadStatus::finish) << -1 << 3;
    }
}

void TestUploadEngine::pieceFailures()
{
    QFETCH(QString, scheme);
    QFETCH(QList<FakeResponse>, answers);
    QFETCH(int, endStatus);
    QFETCH(int, error);
    QFETCH(int, requests);
    UploadFixture fx(true, scheme);
    // Ten bytes more than one piece makes a file of exactly two pieces, which the expected request
    // counts rely on.
    const QString path = fx.makeFile(QStringLiteral("two.bin"), 2097152 + 10);
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, answers);
    UploadItemVModel *item = fx.add(path);
    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus(endStatus)));
    QCOMPARE(fx.op.transfer().requestCount(FakeOperator::kUploadPath), requests);
    if (error >= 0) {
        // Checked before the next line dereferences the optional; QVERIFY leaves the test when it
        // is empty.
        QVERIFY(item->error());
        QCOMPARE(int(*item->error()), error);
    } else {
        QVERIFY(fx.nasBytes(QStringLiteral("/up/two.bin")) == UploadFixture::fileBytes(path));
    }
}

void TestUploadEngine::storedPieceKeptWhenTheNextFailsAtOnce()
{
    // The next piece is sent before the stored one is reported; when it fails before anything
    // leaves (the local file went while the first piece travelled) and ends the run, the row
    // still records the stored piece, so a retry resends only the second.
    UploadFixture fx;
    const QString path = fx.makeFile(QStringLiteral("gone.bin"), 2097152 + 10);
    // Removes the local file when the first piece reaches the server, then returns an empty
    // optional so that this piece still gets the normal answer and is stored. The second piece
    // then finds no file to read.
    fx.op.setOverride(FakeOperator::Role::Transfer, [path](const testsupport::RecordedRequest &r) {
        if (r.path == FakeOperator::kUploadPath)
            QFile::remove(path);
        return std::optional<FakeResponse>();
    });
    UploadItemVModel *item = fx.add(path);
    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::fail));
    QVERIFY(item->error());
    QCOMPARE(int(*item->error()), int(UploadError::localFileNotExist));
    // One request only: the second piece failed locally, before it reached the server.
    QCOMPARE(fx.op.transfer().requestCount(FakeOperator::kUploadPath), 1);
    // First piece stored, second still to send.
    QCOMPARE(item->taskPieces(), QStringLiteral("10"));
}

void TestUploadEngine::tokenStaysOneParameter()
{
    // A token holding query and fragment characters is one value of the piece's address.
    UploadFixture fx;
    // Put into the address unescaped, "&offset=9" would become a second parameter, "#" would cut
    // off the rest as a fragment, and "%41" would arrive as "A".
    const QString token = QStringLiteral("t&offset=9#f?x=%41 y");
    // QJsonDocument writes only arrays and objects at the top level, so the token is wrapped in an
    // array and the outer brackets are cut off. For a token abc, ["abc"] becomes "abc" with its
    // quotes, a valid JSON string with all escapes in place.
    fx.op.scriptEnvelope(FakeOperator::Role::Control, QStringLiteral("/nas/user/upload/userInfo"), 200,
                         QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact).mid(1).chopped(1),
                         QStringLiteral("ok"));
    const QString path = fx.makeFile(QStringLiteral("one.bin"), 1000);
    UploadItemVModel *item = fx.add(path);
    fx.session.get().uploader().upload(item);
    // The server refuses the strange token; a fresh one finishes the upload.
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    const auto pieces = fx.op.transfer().requests(FakeOperator::kUploadPath);
    QVERIFY(pieces.size() >= 2);
    // A list of exactly one pair: the comparison fails if the token was split, shortened or
    // decoded twice, and also if another query parameter was sent.
    const QList<QPair<QString, QString>> first{{QStringLiteral("uploadToken"), token}};
    QCOMPARE(pieces.first().query, first);
}

// Two codes mean that the digest is not ready and lead to further asks; other codes, shown here by
// 12052, end the task. The limit is six asks: five busy answers leave one for the real digest, six
// leave none.
void TestUploadEngine::md5BusyCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("endStatus");
    QTest::newRow("32051 five times, then the answer") << "32051" << 5 << int(UploadStatus::finish);
    QTest::newRow("12054 six times") << "12054" << 6 << int(UploadStatus::fail);
    QTest::newRow("another code fails at once") << "12052" << 1 << int(UploadStatus::fail);
}

void TestUploadEngine::md5BusyCodes()
{
    QFETCH(QString, code);
    QFETCH(int, times);
    QFETCH(int, endStatus);
    UploadFixture fx;
    FakeNasDisk::Fault busy;
    busy.errorCode = code;
    busy.errorMsg = QStringLiteral("busy");
    // The fault is used up after this many answers, after which the fake disk replies with the
    // real digest.
    busy.times = times;
    fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.mda"), busy);
    UploadItemVModel *item = fx.add(fx.makeFile(QStringLiteral("m.bin"), 1000));
    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus(endStatus)));
    const int asked = fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.file.mda"));
    if (endStatus == int(UploadStatus::finish)) {
        // With five busy answers the sixth ask succeeds, so 5 + 1 = 6 requests are expected.
        QCOMPARE(asked, times + 1);
    } else if (code == QLatin1String("12052")) {
        QCOMPARE(asked, 1);
        QCOMPARE(int(*item->error()), int(UploadError::other));
    } else {
        QCOMPARE(asked, 6);  // the first ask and five retries
        QCOMPARE(int(*item->error()), int(UploadError::remoteFileMD5TimeOut));
    }
}

// The local file is 1000 bytes long. Rows vary the size field with the right digest, then the
// digest itself: a size that is absent or not a whole number is passed over, a whole number must
// match, and a matching digest is required in every case.
void TestUploadEngine::temporaryFileDigestDecides_data()
{
    // The NAS's answer for the temporary file, "%md5" standing for the local file's digest.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("same");
    QTest::newRow("size left out") << QByteArray(R"({"md5":"%md5"})") << true;
    QTest::newRow("size null") << QByteArray(R"({"size":null,"md5":"%md5"})") << true;
    QTest::newRow("size as words") << QByteArray(R"({"size":"about 1 KB","md5":"%md5"})") << true;
    QTest::newRow("size with a fraction") << QByteArray(R"({"size":1000.5,"md5":"%md5"})") << true;
    QTest::newRow("size as a list") << QByteArray(R"({"size":[1000],"md5":"%md5"})") << true;
    QTest::newRow("size as digits in text") << QByteArray(R"({"size":"1000","md5":"%md5"})") << true;
    QTest::newRow("same size") << QByteArray(R"({"size":1000,"md5":"%md5"})") << true;
    QTest::newRow("another size") << QByteArray(R"({"size":999,"md5":"%md5"})") << false;
    // Shows that digits in text are read as a number. The row with "1000" in text would also pass
    // if text sizes were simply ignored.
    QTest::newRow("another size in text") << QByteArray(R"({"size":"999","md5":"%md5"})") << false;
    QTest::newRow("no size, another digest") << QByteArray(R"({"md5":"0123456789abcdef0123456789abcdef"})") << false;
    QTest::newRow("no size, empty digest") << QByteArray(R"({"md5":""})") << false;
    QTest::newRow("no size, no digest") << QByteArray(R"({})") << false;
    // A matching size does not stand in for a missing digest.
    QTest::newRow("same size, no digest") << QByteArray(R"({"size":1000})") << false;
}

// The temporary file is renamed into place when the NAS's digest of it is the local file's; its
// size counts only where the answer gives one as an integer.
void TestUploadEngine::temporaryFileDigestDecides()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, same);
    UploadFixture fx;
    const QString path = fx.makeFile(QStringLiteral("d.bin"), 1000);
    const QByteArray local = UploadFixture::fileBytes(path);
    // The placeholder is filled in before the JSON is parsed. toHex() gives lower-case digits;
    // rows without the placeholder stay unchanged.
    data.replace("%md5", QCryptographicHash::hash(local, QCryptographicHash::Md5).toHex());
    FakeNasDisk::Fault answer;
    // The parsed object is wrapped in a success envelope, so the request itself succeeds and only
    // the data inside decides the outcome.
    answer.rawBody =
        FakeNasDisk::envelope(FakeNasDisk::kOk, QStringLiteral("success"), QJsonDocument::fromJson(data).object());
    fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.mda"), answer);
    UploadItemVModel *item = fx.add(path);
    fx.session.get().uploader().upload(item);
    // Waits for either end, so a row that ends the wrong way fails on the checks below at once
    // instead of running into the time-out.
    QVERIFY(QTest::qWaitFor(
        [&] { return item->status() == UploadStatus::finish || item->status() == UploadStatus::fail; }, 120000));
    // The digest is asked once even when it does not match: a wrong digest is a final answer,
    // unlike a busy code.
    QCOMPARE(fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.file.mda")), 1);
    if (!same) {
        QCOMPARE(int(item->status()), int(UploadStatus::fail));
        QVERIFY(item->error());
        QCOMPARE(int(*item->error()), int(UploadError::remoteFileError));
        // A file that did not arrive intact must never get the final name.
        QCOMPARE(fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.file.rename")), 0);
        return;
    }
    QCOMPARE(int(item->status()), int(UploadStatus::finish));
    QVERIFY(fx.nasBytes(QStringLiteral("/up/d.bin")) == local);
    QVERIFY(!QFileInfo::exists(fx.nasRoot.path() + QStringLiteral("/up/d.bin.crash")));
}

void TestUploadEngine::renameRetries_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("endStatus");
    QTest::newRow("three failures, fourth succeeds") << 3 << int(UploadStatus::finish);
    QTest::newRow("four failures") << 4 << int(UploadStatus::fail);
}

// A refused rename is tried up to four times in all. The fault covers the first "failures"
// attempts, and the fake disk renames normally from then on.
void TestUploadEngine::renameRetries()
{
    QFETCH(int, failures);
    QFETCH(int, endStatus);
    UploadFixture fx;
    FakeNasDisk::Fault refused;
    refused.errorCode = FakeNasDisk::kBadPath;
    refused.errorMsg = QStringLiteral("重命名失败");
    refused.times = failures;
    fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.rename"), refused);
    UploadItemVModel *item = fx.add(fx.makeFile(QStringLiteral("r.bin"), 1000));
    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus(endStatus)));
    // Three refusals give min(3 + 1, 4) = 4 calls, the last one succeeding. Four refusals give
    // min(5, 4) = 4 as well, because the engine stops there.
    QCOMPARE(fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.file.rename")), qMin(failures + 1, 4));
    if (endStatus == int(UploadStatus::fail))
        QCOMPARE(int(*item->error()), int(UploadError::renameError));
}

// What stands under the row's name on the NAS before the upload.
enum class Standing { lostRenameAnswer, sameBytes, sameSizeOtherBytes, otherSize };
// QTest columns and QFETCH carry values through Qt's meta-type system, so the enum is declared to
// it.
Q_DECLARE_METATYPE(Standing)

void TestUploadEngine::takenNameEndsDoneOnlyForTheSameBytes_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Standing>("standing");
    for (const QString &scheme : testsupport::kSchemes) {
        // Returns the bytes by value. The temporary lives until the end of the whole newRow
        // statement, so the pointer from constData() is still valid when the row is created.
        const auto row = [&](const char *what) {
            return (scheme + QStringLiteral(", ") + QLatin1String(what)).toUtf8();
        };
        QTest::newRow(row("an earlier rename whose answer was lost").constData())
            << scheme << QStringLiteral("again 100%.bin") << qint64(4 * 1048576) << Standing::lostRenameAnswer;
        QTest::newRow(row("the same file again").constData())
            << scheme << QStringLiteral("again 100%.bin") << qint64(2 * 2097152 + 5) << Standing::sameBytes;
        QTest::newRow(row("an edited file of the same size").constData())
            << scheme << QStringLiteral("读我.txt") << qint64(4096) << Standing::sameSizeOtherBytes;
        // Exactly 4 MiB is two full pieces with no remainder, the border case for the piece count.
        QTest::newRow(row("4 MiB over a smaller file").constData())
            << scheme << QStringLiteral("4 MiB_%.bin") << qint64(4 * 1048576) << Standing::otherSize;
    }
}

// Sets up what the rename will meet under the final name, then runs one upload. The row may end as
// done only if the file standing there has the local file's bytes, whether it was there before or
// came from the row's own rename.
void TestUploadEngine::takenNameEndsDoneOnlyForTheSameBytes()
{
    QFETCH(QString, scheme);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(Standing, standing);
    UploadFixture fx(true, scheme);
    const QString path = fx.makeFile(name, size);
    const QByteArray local = UploadFixture::fileBytes(path);
    const QString nasPath = QStringLiteral("/up/") + name;
    // The file below is written straight into the NAS folder before any upload could have created
    // the directory.
    QDir().mkpath(fx.nasRoot.path() + QStringLiteral("/up"));
    QByteArray before;
    if (standing == Standing::lostRenameAnswer) {
        // The NAS renames, and its answer never arrives.
        FakeNasDisk::Fault lost;
        lost.dropConnection = true;
        lost.actFirst = true;
        fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.rename"), lost);
    } else {
        before = local;
        // XOR with a nonzero value is certain to change the byte. The size stays the same, so only
        // a comparison of content can tell the two files apart.
        if (standing == Standing::sameSizeOtherBytes)
            before[100] = char(before.at(100) ^ 0x5a);
        if (standing == Standing::otherSize)
            before = QByteArray("the NAS's own file");
        // The QFile closes at the end of this block, which flushes its buffer, so the complete
        // file is on disk before the upload starts.
        QFile nas(fx.nasRoot.path() + nasPath);
        QVERIFY(nas.open(QIODevice::WriteOnly) && nas.write(before) == before.size());
    }
    const bool ours = standing == Standing::lostRenameAnswer || standing == Standing::sameBytes;
    // Division rounded up: 4096 bytes give 1 piece, 4,194,304 give 2, and 4,194,309 give 3.
    const int pieces = int((size + 2097151) / 2097152);
    UploadItemVModel *item = fx.add(path);
    fx.session.get().uploader().upload(item);
    QVERIFY(QTest::qWaitFor(
        [&] { return item->status() == UploadStatus::finish || item->status() == UploadStatus::fail; }, 120000));
    // Status and error as text, shown when one of the checks below fails.
    const QString ended =
        toString(item->status()) + QLatin1Char(' ') + (item->error() ? toString(*item->error()) : QString());
    // The hidden copy is gone whatever the end, and every piece went once.
    QVERIFY(!QFileInfo::exists(fx.nasRoot.path() + nasPath + QStringLiteral(".crash")));
    QCOMPARE(fx.op.transfer().requestCount(FakeOperator::kUploadPath), pieces);
    // A rename whose answer was lost finds the name taken by the existence check that follows.
    QCOMPARE(fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.file.rename")), 1);
    if (ours) {
        QVERIFY2(item->status() == UploadStatus::finish && !item->error(), qPrintable(ended));
        QVERIFY(fx.nasBytes(nasPath) == local);
        return;
    }
    // Another file under the name: it stays as it was, and the row says why it failed.
    QVERIFY2(item->status() == UploadStatus::fail && item->error() == UploadError::nameTaken, qPrintable(ended));
    // Not overwritten: the bytes must be the ones put there before the upload.
    QVERIFY(fx.nasBytes(nasPath) == before);
    // Nothing of the row is left on the NAS, so its record of stored pieces starts again.
    QCOMPARE(item->taskPieces(), QString(pieces, QLatin1Char('0')));
}

void TestUploadEngine::taskIdsCarryTheirOwner()
{
    // Rows of two accounts asked in turn: each id carries its own account's digest.
    const auto expected = [](qint64 id, const QString &owner) {
        return QStringLiteral("upload_") +
               QString::fromLatin1(QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Md5).toHex()) +
               QLatin1Char('_') + QString::number(id);
    };
    // The first account returns after two others, so a digest remembered from an earlier call and
    // not renewed on a change of account would give a wrong id.
    const QStringList owners = {QStringLiteral("13800000001"), QStringLiteral("13800000002"), QString(),
                                QStringLiteral("13800000001")};
    for (const QString &owner : owners)
        for (qint64 id : {qint64(1), qint64(4294967297)})
            QCOMPARE(UploadItemVModel::taskId(id, owner), expected(id, owner));
}

// Follows four rows through one queue: the order of waiting rows, stopping waiting and running
// rows, resuming, and the stored counter when rows are deleted. The steps build on each other, as
// the deletions at the end need a and b finished and c and d still stopped.
void TestUploadEngine::queueOrderAndStops()
{
    UploadFixture fx;
    // The first piece of every row hangs, so the first row stays running.
    FakeResponse hang;
    hang.hang = true;
    // The script holds a single answer, used up by the first piece request to arrive. Later
    // requests get normal answers, which lets a and b finish further down.
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {hang});
    UploadItemVModel *a = fx.add(fx.makeFile(QStringLiteral("a.bin"), 100));
    UploadItemVModel *b = fx.add(fx.makeFile(QStringLiteral("b.bin"), 100));
    UploadItemVModel *c = fx.add(fx.makeFile(QStringLiteral("c.bin"), 100));
    UploadItemVModel *d = fx.add(fx.makeFile(QStringLiteral("d.bin"), 100));
    UploaderImpl &impl = fx.session.get().uploader();
    impl.upload(a);
    // Rows passed with true line up at the end in call order, while the later call for d without
    // it goes ahead of both.
    impl.upload(b, true);
    impl.upload(c, true);
    impl.upload(d);  // started by hand: runs right after the current one
    // queue() returns task ids; they are mapped back to file names to make the order readable.
    auto order = [&] {
        QStringList names;
        for (const QString &taskId : impl.queue()) names << fx.source->itemFor(taskId)->fileName();
        return names.join(QLatin1Char(','));
    };
    QCOMPARE(order(), QStringLiteral("a.bin,d.bin,b.bin,c.bin"));
    QCOMPARE(int(a->status()), int(UploadStatus::uploading));
    QCOMPARE(int(b->status()), int(UploadStatus::waiting));

    // Stopping a waiting row starts nothing else.
    impl.stopUploadTask(b->taskUUID(), UploadStatus::pause);
    QCOMPARE(int(b->status()), int(UploadStatus::pause));
    QCOMPARE(order(), QStringLiteral("a.bin,d.bin,c.bin"));
    // A network pause status survives the cancel report; any other becomes pause.
    impl.stopUploadTask(c->taskUUID(), UploadStatus::pauseNetworkLimited);
    QCOMPARE(int(c->status()), int(UploadStatus::pauseNetworkLimited));
    // Asked to stop with fail, the row still ends as pause, because only the network pause
    // statuses are kept as given.
    impl.stopUploadTask(d->taskUUID(), UploadStatus::fail);
    QCOMPARE(int(d->status()), int(UploadStatus::pause));

    // Stopping the running row frees the place; the stopped row can be resumed and finishes. Its
    // piece is the one that hangs: stopped before sending it, the row after it would meet the hang.
    QVERIFY(fx.op.transfer().waitForRequests(1, FakeOperator::kUploadPath, 120000));
    impl.stopUploadTask(a->taskUUID(), UploadStatus::pause);
    QCOMPARE(int(a->status()), int(UploadStatus::pause));
    // b, c and d had already been taken out by their own stops, so stopping a leaves nothing to
    // run.
    QVERIFY(impl.queue().isEmpty());
    impl.upload(b);
    impl.upload(a, true);
    QVERIFY(UploadFixture::waitFor(b, UploadStatus::finish));
    QVERIFY(UploadFixture::waitFor(a, UploadStatus::finish));
    QVERIFY(fx.nasBytes(QStringLiteral("/up/a.bin")) == UploadFixture::fileBytes(a->localPath()));

    // Deleting a row lowers the counter; the last in-progress row sets it to 0.
    await(LocalStorage::saveInt(UploadDataSource::kUploadCountKey, 5));
    c->setSelected(true, true);
    await(fx.source->deleteAllSelectedData());
    QCOMPARE(await(LocalStorage::fetchInt(UploadDataSource::kUploadCountKey)).value_or(-1), 4);
    // Lowering by one would give 3 here. The expected 0 shows that the counter is reset once no
    // row in progress is left.
    d->setSelected(true, true);
    await(fx.source->deleteAllSelectedData());
    QCOMPARE(fx.source->rowCount(UploadFileStatus::uploading), 0);
    QCOMPARE(await(LocalStorage::fetchInt(UploadDataSource::kUploadCountKey)).value_or(-1), 0);
}

// Loss of the network has to pause the running row and the waiting ones alike and empty the queue.
// The statuses are read right after the change with no wait between, so the pausing must happen
// within that call.
void TestUploadEngine::networkLossPausesEverything()
{
    UploadFixture fx;
    FakeResponse hang;
    hang.hang = true;
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {hang});
    UploadItemVModel *a = fx.add(fx.makeFile(QStringLiteral("a.bin"), 100));
    UploadItemVModel *b = fx.add(fx.makeFile(QStringLiteral("b.bin"), 100));
    UploadItemVModel *c = fx.add(fx.makeFile(QStringLiteral("c.bin"), 100));
    // Scripts the network type, so the result does not depend on the connection of the machine
    // running the test.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    UploaderImpl &impl = fx.session.get().uploader();
    impl.upload(a);
    impl.upload(b, true);
    impl.upload(c, true);
    // The network goes with the first row's piece in flight.
    QVERIFY(fx.op.transfer().waitForRequests(1, FakeOperator::kUploadPath, 120000));
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    for (UploadItemVModel *item : {a, b, c}) QCOMPARE(int(item->status()), int(UploadStatus::pauseNetworkNone));
    QVERIFY(impl.queue().isEmpty());
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    // Back on the network, the rows resume and finish.
    for (UploadItemVModel *item : {a, b, c}) impl.upload(item, true);
    for (UploadItemVModel *item : {a, b, c}) QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    // An empty value ends the scripting, since the Connectivity instance is shared with the tests
    // that follow.
    platform::Connectivity::instance().setScripted(std::nullopt);
}

void TestUploadEngine::stoppedTaskEndsItsPieceRequest_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("networkLost");
    for (const QString &scheme : testsupport::kSchemes) {
        QTest::addRow("%s: paused", qPrintable(scheme)) << scheme << false;
        QTest::addRow("%s: network lost", qPrintable(scheme)) << scheme << true;
    }
}

// Pausing a row must also end the request it has on the wire, not just change its status. Both
// ways of stopping are covered: a direct stop and the loss of the network.
void TestUploadEngine::stoppedTaskEndsItsPieceRequest()
{
    QFETCH(QString, scheme);
    QFETCH(bool, networkLost);
    UploadFixture fx(true, scheme);
    FakeResponse held;
    // The gate holds back the answer to the first piece and lets the test ask whether the client
    // has gone away in the meantime.
    held.gate = std::make_shared<testsupport::AnswerGate>();
    fx.op.script(FakeOperator::Role::Transfer, FakeOperator::kUploadPath, {held});
    const QString path = fx.makeFile(QStringLiteral("held.bin"), 3000);
    UploadItemVModel *item = fx.add(path);
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    UploaderImpl &impl = fx.session.get().uploader();
    impl.upload(item);
    QVERIFY(fx.op.transfer().waitForRequests(1, FakeOperator::kUploadPath, 120000));

    if (networkLost)
        platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    else
        impl.stopUploadTask(item->taskUUID(), UploadStatus::pause);
    // The server sees the client give up on the piece (well before the request's own time-out).
    QTRY_VERIFY(held.gate->wasAbandoned());
    // The same ending seen from the client: no request object may stay alive after the stop.
    QTRY_VERIFY(HttpTransport::liveRequests().isEmpty());

    // Resumed, the piece goes again and the file arrives whole.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    impl.upload(item, true);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    QCOMPARE(fx.nasBytes(QStringLiteral("/up/held.bin")), UploadFixture::fileBytes(path));
    platform::Connectivity::instance().setScripted(std::nullopt);
}

// The file has seven pieces, six full ones and one of 77 bytes. Two are stored, the server stops
// during the third and the row fails; after a restart the retry has to continue from the third
// piece.
void TestUploadEngine::transferServerStoppedMidUploadThenRetried()
{
    QFETCH(QString, scheme);
    UploadFixture fx(true, scheme);
    constexpr qint64 kPiece = 2097152;
    const qint64 size = 6 * kPiece + 77;
    const QString path = fx.makeFile(QStringLiteral("cut.bin"), size);
    // The third piece is held unanswered, so the server goes away with it in flight.
    auto pieces = std::make_shared<std::atomic_int>(0);
    fx.op.setOverride(FakeOperator::Role::Transfer, [pieces](const testsupport::RecordedRequest &r) {
        std::optional<FakeResponse> answer;
        // The path is tested first, so other requests are not counted. The counter goes past 3 and
        // never returns to it, so exactly one piece is held and those sent after the restart are
        // answered normally.
        if (r.path == FakeOperator::kUploadPath && ++*pieces == 3) {
            answer.emplace();
            answer->hang = true;
        }
        return answer;
    });
    UploadItemVModel *item = fx.add(path);
    int ticks = 0;
    QTimer ticker;
    // The ticks count turns of the event loop: a call that blocked this thread would stop them.
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(5);

    fx.session.get().uploader().upload(item);
    QVERIFY(fx.op.transfer().waitForRequests(3, FakeOperator::kUploadPath, 120000));
    QCOMPARE(item->taskPieces().count(QLatin1Char('1')), 2);
    fx.op.transfer().stop();
    const int ticksAtStop = ticks;
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::fail));
    QVERIFY(item->error());
    QCOMPARE(int(*item->error()), int(UploadError::other));
    // The loop kept turning while the pieces failed and still turns with the row failed.
    const int ticksAtFail = ticks;
    QTRY_VERIFY(ticks > ticksAtFail);
    QVERIFY(ticks > ticksAtStop);
    // The failed run must not lose the record of the two stored pieces, because the retry relies
    // on it to skip them.
    QCOMPARE(item->taskPieces().count(QLatin1Char('1')), 2);

    QVERIFY(fx.op.transfer().restart());
    // Clears the recorded requests so that the list checked below holds only those of the retry.
    fx.op.transfer().clearRequests();
    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::finish));
    QVERIFY(fx.nasBytes(QStringLiteral("/up/cut.bin")) == UploadFixture::fileBytes(path));
    // Only the pieces that never arrived went again, starting with the cut one. A piece the
    // loaded machine let fail on the way is sent again at once, as the engine retries a piece:
    // that repeat is no piece sent again that had arrived before the stop.
    QStringList offsets;
    // Collects the offsets in order of arrival and drops one equal to the entry just before it. A
    // sequence such as 2, 3, 3, 4 (in pieces) becomes 2, 3, 4, while a return to an earlier piece
    // would still show.
    for (const auto &r : fx.op.transfer().requests(FakeOperator::kUploadPath)) {
        for (const auto &part : r.parts) {
            if (part.name == QLatin1String("offset") &&
                (offsets.isEmpty() || offsets.constLast() != QString::fromUtf8(part.content)))
                offsets << QString::fromUtf8(part.content);
        }
    }
    // Pieces 0 and 1 arrived before the stop, so the five offsets from 2 to 6 times the piece size
    // remain.
    QCOMPARE(offsets.join(QLatin1Char(',')),
             (QStringList{QString::number(2 * kPiece), QString::number(3 * kPiece), QString::number(4 * kPiece),
                          QString::number(5 * kPiece), QString::number(6 * kPiece)})
                 .join(QLatin1Char(',')));
}

// A photo-library row whose asset cannot be copied, queued with no manager to remove it, fails
// as a missing local file instead of staying in the running queue.
void TestUploadEngine::missingAssetFailsWhenNoOneTakesTheRow()
{
    UploadFixture fx;
    QTemporaryDir album;
    // The album folder is new and empty, so the asset named below cannot be found in it.
    platform::PhotoLibrary::instance().setFolder(album.path());
    // The row is added through the data source directly, as an album backup entry, without
    // creating a local file for it.
    UploadItemVModel *item =
        await(fx.source->appendData(QStringLiteral("IMG_GONE.JPG"), int(UploadCategory::albumBackup),
                                    QStringLiteral("IMG_GONE.JPG"), QString(), 10, QStringLiteral("/up")));
    QVERIFY(item);
    fx.session.get().uploader().upload(item);
    QVERIFY(UploadFixture::waitFor(item, UploadStatus::fail, 30000));
    // Compares optionals, so a row without an error fails the check instead of being dereferenced.
    QCOMPARE(item->error(), std::optional<UploadError>(UploadError::localFileNotExist));
    QVERIFY(fx.session.get().uploader().queue().isEmpty());
    // Puts the shared library object back before the temporary folder is deleted.
    platform::PhotoLibrary::instance().setFolder({});
}

// Runs the tests with a QCoreApplication, so there is an event loop but no need for a display. The
// class with Q_OBJECT is defined in this source file, so its moc output has to be included after
// it.
QTEST_GUILESS_MAIN(TestUploadEngine)
#include "tst_upload_engine.moc"
