// Row values, insert/update forms and table descriptions of the transfer database, and the
// upload status values.

#include <transfer_base/db/download_file.h>
#include <transfer_base/db/upload_model_companion.h>
#include <transfer_base/db/upload_model_data.h>
#include <transfer_base/internal/db/download_files_companion.h>
#include <transfer_base/internal/db/download_files_table.h>
#include <transfer_base/internal/db/upload_model_table.h>
#include <upload/upload_status.h>

#include <QTest>

namespace {

// Sample row shared by three of the tests. It sets each field except failReason and assetId, which
// keep their defaults: the expected texts in uploadRowValue show these as an empty string and as
// null. Those texts spell out the other values too, so a change here needs the same change there.
UploadModelData uploadRow()
{
    UploadModelData r;
    r.id = 7;
    r.localPath = QStringLiteral("/l/a.jpg");
    r.uri = QStringLiteral("/l/a.jpg");
    // Above 4294967295, the largest unsigned 32-bit number, so a size narrowed to 32 bits on the
    // way would show up in the expected texts.
    r.fileSize = 5000000000;
    r.fileType = QStringLiteral("jpg");
    r.fileName = QStringLiteral("a.jpg");
    r.remotePath = QStringLiteral("/up");
    r.status = 1;
    r.pieces = QStringLiteral("01");
    r.insertTime = 1;
    r.finishTime = 0;
    r.category = 0;
    return r;
}

}  // namespace

// Qt Test runs the private slots in order of declaration and calls a test once for each row of the
// slot with the same name plus _data. The tests share no state: each builds its own values, so
// they can run alone or be reordered.
class TestTransferRows : public QObject
{
    Q_OBJECT
private slots:
    void uploadRowValue();
    void downloadRowValue();
    void validateIntegrity_data();
    void validateIntegrity();
    void companionColumns();
    void mapperReadsPrefixedColumns();
    void uploadStatusPositions_data();
    void uploadStatusPositions();
};

void TestTransferRows::uploadRowValue()
{
    const UploadModelData a = uploadRow();
    UploadModelData b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    b.pieces = QStringLiteral("11");
    QVERIFY(a != b);
    // Unequal values may share a hash in general. For this pair the check shows that pieces takes
    // part in the hash, since nothing else differs.
    QVERIFY(qHash(a) != qHash(b));
    // Undoes the change to pieces, so that assetId is the sole difference in the next comparison.
    b = a;
    b.assetId = QString();  // "" differs from null
    QVERIFY(a != b);

    QCOMPARE(a.toString(), QStringLiteral("UploadModelData(id: 7, localPath: /l/a.jpg, uri: /l/a.jpg, fileSize: "
                                          "5000000000, fileType: jpg, fileName: a.jpg, remotePath: /up, status: 1, "
                                          "pieces: 01, insertTime: 1, finishTime: 0, failReason: , assetId: null, "
                                          "category: 0)"));
    QCOMPARE(a.toJson(), QStringLiteral("{\"id\":7,\"localPath\":\"/l/a.jpg\",\"uri\":\"/l/a.jpg\",\"fileSize\":"
                                        "5000000000,\"fileType\":\"jpg\",\"fileName\":\"a.jpg\",\"remotePath\":\"/up\","
                                        "\"status\":1,\"pieces\":\"01\",\"insertTime\":1,\"finishTime\":0,"
                                        "\"failReason\":\"\",\"assetId\":null,\"category\":0}"));
}

void TestTransferRows::downloadRowValue()
{
    DownloadFile a;
    a.id = 1;
    // The quotes tell the two text forms apart: toString prints them as they are, while toJson
    // must escape each with a backslash.
    a.remoteFileName = QStringLiteral("b \"q\".mp4");
    // The 600 milliseconds must survive in both forms, as .600 in toString and within the epoch
    // milliseconds in toJson.
    a.statusUpdateTime = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 600), Qt::LocalTime);
    a.saveToAlbum = true;
    DownloadFile b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    // Same instant, other kind of time: not equal.
    b.statusUpdateTime = a.statusUpdateTime.toDateTime().toUTC();
    // QDateTime's own comparison looks at the instant alone and would call these equal, so the
    // field's type has to compare the kind of time as well.
    QVERIFY(a != b);
    QVERIFY(
        a.toString().endsWith(QStringLiteral("finishTime: null, statusUpdateTime: 2024-01-02 03:04:05.600, "
                                             "saveToAlbum: true)")));
    QVERIFY(a.toString().startsWith(QStringLiteral("DownloadFile(id: 1, remoteFileName: b \"q\".mp4, ")));
    QVERIFY(a.toJson().contains(QStringLiteral("\"remoteFileName\":\"b \\\"q\\\".mp4\"")));
    // The epoch value of a local time depends on the machine's time zone, so it is computed here,
    // unlike the toString text, which is the same in every zone.
    QVERIFY(a.toJson().endsWith(QStringLiteral("\"finishTime\":null,\"statusUpdateTime\":%1,\"saveToAlbum\":true}")
                                    .arg(a.statusUpdateTime.toMSecsSinceEpoch())));

    // Seconds read back from the table are the local times they show: same value, hash and text,
    // and still not the same as the UTC time of that instant.
    DownloadFile given = a;
    given.statusUpdateTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::LocalTime);
    given.finishTime = QDateTime::fromSecsSinceEpoch(1700000001, Qt::LocalTime);
    DownloadFile read = a;
    // Built from bare seconds, whereas given holds times made from a QDateTime. The checks below
    // require that the two ways of construction can't be told apart.
    read.statusUpdateTime = StoredTime::fromStoredSeconds(1700000000);
    read.finishTime = StoredTime::fromStoredSeconds(1700000001);
    // Compared in both directions, because equality has to be symmetric even when the two sides
    // were built differently.
    QCOMPARE(read, given);
    QCOMPARE(given, read);
    QCOMPARE(qHash(read), qHash(given));
    QCOMPARE(read.toString(), given.toString());
    QCOMPARE(read.toJson(), given.toJson());
    QCOMPARE(read.statusUpdateTime.toDateTime(), given.statusUpdateTime.toDateTime());
    QCOMPARE(read.statusUpdateTime.toDateTime().timeSpec(), Qt::LocalTime);
    // finishTime can be null, hence the arrow. Just this field turns to UTC, which shows that the
    // kind of time counts inside a nullable field too.
    given.finishTime = given.finishTime->toDateTime().toUTC();
    QVERIFY(read != given);
}

void TestTransferRows::validateIntegrity_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("drop");
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<QString>("problem");  // empty: valid
    QTest::newRow("upload, complete") << true << "" << true << "";
    QTest::newRow("upload without assetId") << true << "assetId" << true << "";
    QTest::newRow("upload without category") << true << "category" << true << "category: missing";
    // The same omission as in the row above passes here, because an update may leave out columns
    // it doesn't change.
    QTest::newRow("upload update without category") << true << "category" << false << "";
    QTest::newRow("download without finishTime") << false << "finishTime" << true << "";
    QTest::newRow("download without saveToAlbum") << false << "saveToAlbum" << true << "saveToAlbum: missing";
    QTest::newRow("download without statusUpdateTime")
        << false << "statusUpdateTime" << true << "statusUpdateTime: missing";
}

void TestTransferRows::validateIntegrity()
{
    QFETCH(bool, upload);
    QFETCH(QString, drop);
    QFETCH(bool, inserting);
    QFETCH(QString, problem);
    VerificationContext check;
    if (upload) {
        // Empty strings and zeros count as present, so this form is complete and only the column
        // dropped below can make it invalid.
        UploadModelCompanion c =
            UploadModelCompanion::insert(QString(), QString(), 0, QString(), QString(), QString(), 0, QString(), 0, 0,
                                         QString(), 0, QStringLiteral("asset"));
        // Assigning {} makes the column absent, which is not the same as present with null.
        if (drop == QLatin1String("assetId"))
            c.assetId = {};
        if (drop == QLatin1String("category"))
            c.category = {};
        check = UploadModelTable::validateIntegrity(c, inserting);
    } else {
        DownloadFilesCompanion c =
            DownloadFilesCompanion::insert(QString(), QString(), 0, QString(), QString(), QString(), QString(), 0, 0,
                                           QDateTime::currentDateTime(), false);
        // A drop name without a branch leaves the form as insert built it; the finishTime row runs
        // that way.
        if (drop == QLatin1String("saveToAlbum"))
            c.saveToAlbum = {};
        if (drop == QLatin1String("statusUpdateTime"))
            c.statusUpdateTime = {};
        check = DownloadFilesTable::validateIntegrity(c, inserting);
    }
    QCOMPARE(check.isValid(), problem.isEmpty());
    // The expected text needs only to occur somewhere in the message, so its surrounding wording
    // may change freely.
    if (!problem.isEmpty())
        QVERIFY2(check.errorText().contains(problem), qPrintable(check.errorText()));
}

void TestTransferRows::companionColumns()
{
    UploadModelCompanion onlyStatus;
    onlyStatus.status = 5;
    const ColumnMap map = onlyStatus.toColumns();
    QCOMPARE(map.size(), 1);
    QCOMPARE(map.first().name, QStringLiteral("status"));
    // Called without the inserting argument, the check accepts a form lacking required columns
    // such as category, so the default is the update rule.
    QVERIFY(UploadModelTable::validateIntegrity(onlyStatus).isValid());
    QVERIFY(onlyStatus.toString().startsWith(QStringLiteral("UploadModelCompanion(id: Value.absent(), ")));
    QVERIFY(onlyStatus.toString().contains(QStringLiteral("status: Value(5)")));

    // Present null in a nullable column is written as NULL; a NOT NULL column refuses it.
    DownloadFilesCompanion d;
    // An empty optional is a present value that holds null, so toColumns lists it, unlike a column
    // left absent.
    d.finishTime = std::optional<QDateTime>();
    QVERIFY(DownloadFilesTable::validateIntegrity(d).isValid());
    QVERIFY(d.toColumns().first().value.isNull());
    // Validation also takes a plain column map, keyed by the table's column name file_name and not
    // by the field name fileName.
    ColumnMap nullName{{QStringLiteral("file_name"), TableColumn::nullOf(TableColumn::Type::Text)}};
    QVERIFY(!UploadModelTable::validateIntegrity(nullName).isValid());
    // A row is never equal to a companion: they are different types, and the companion never has an id.
    const UploadModelData row = uploadRow();
    QCOMPARE(row.toColumns().first().name, QStringLiteral("id"));
    QCOMPARE(UploadModelCompanion().toColumns().size(), 0);
}

void TestTransferRows::mapperReadsPrefixedColumns()
{
    QueryRow row;
    const UploadModelData expected = uploadRow();
    // Rebuilds the row as a query with the alias u would return it, with keys such as u.status. A
    // null, here assetId, goes in as an empty QVariant.
    for (const ColumnEntry &e : expected.toColumns())
        row.insert(QStringLiteral("u.") + e.name, e.value.isNull() ? QVariant() : e.value);
    const auto mapped = UploadModelTable::mapper()(row, QStringLiteral("u"));
    // Must come before the dereference below: on failure QVERIFY2 leaves the test, so an empty
    // result is never read.
    QVERIFY2(mapped.isOk(), qPrintable(mapped.error));
    QCOMPARE(*mapped.value, expected);
    // Without the prefix nothing is found: a NOT NULL column is missing.
    QVERIFY(!UploadModelTable::map(row).isOk());
    // Replaces the 0 stored under this key with null. The error must name the key with its prefix.
    row.insert(QStringLiteral("u.category"), QVariant());
    QVERIFY(UploadModelTable::map(row, QStringLiteral("u")).error.contains(QStringLiteral("u.category")));
}

void TestTransferRows::uploadStatusPositions_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("list");
    // A name's position is its stored number: "finish" stands at 7, so 7 must read back as
    // UploadStatus.finish. Reordering the statuses would change the meaning of rows already saved.
    const char *names[] = {"idle", "uploading",     "waiting", "fail_network",        "pause",
                           "fail", "upload_finish", "finish",  "pauseNetworkLimited", "pauseNetworkNone"};
    // Runs parallel to names: positions 3 and 5, the two failures, give list 1, position 7 gives
    // list 2 and the others give 0. A new status needs an entry in both arrays and a higher loop
    // bound.
    const int lists[] = {0, 0, 0, 1, 0, 1, 0, 2, 0, 0};
    for (int i = 0; i < 10; ++i)
        QTest::newRow(names[i]) << i << QStringLiteral("UploadStatus.") + QLatin1String(names[i]) << lists[i];
}

void TestTransferRows::uploadStatusPositions()
{
    QFETCH(int, stored);
    QFETCH(QString, status);
    QFETCH(int, list);
    QCOMPARE(toString(*uploadStatusAt(stored)), status);
    QCOMPARE(int(fileStatusFor(stored)), list);
    // The valid positions are 0 to 9, so 10 is the first that must give no status.
    QVERIFY(!uploadStatusAt(10));
    QCOMPARE(toString(*uploadCategoryAt(2)), QStringLiteral("UploadCategory.wechatBackup"));
    QCOMPARE(toString(UploadError::remoteFileMD5TimeOut), QStringLiteral("UploadError.remoteFileMD5TimeOut"));
    // Pins the number itself, so an enumerator inserted earlier that shifts it fails here.
    QCOMPARE(int(UploadError::noDiskSpace), 15);
}

// Runs the tests with a QCoreApplication and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestTransferRows)
#include "tst_transfer_rows.moc"
