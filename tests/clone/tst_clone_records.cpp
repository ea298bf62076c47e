// The copy records against the fake operator's record query: strict decoding (one bad record
// rejects the answer and the lists stay), the split into in progress and finished, the row texts
// per status, and the 5 s poll on a hand-fired timer that notifies only when a count changes.

#include "clone_fixture.h"
#include "manual_poll_timer.h"

#include <clone_data/entity/clone_file_model.h>
#include <clone_data/view_model/clone_list_handler.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

namespace {

// Path of the record query on the control role. The tests use it both to script the next answer
// and to count or read the requests sent there.
const QString kRecords = QStringLiteral("/nas/user/fileTransfer/list");

// Wraps a list of JSON members in braces. A non-empty override replaces the whole default list and
// is not merged into it, so a caller that wants to break one key must spell out the others as
// well.
QByteArray record(const QByteArray &override = {})
{
    QByteArray r = R"("id":1,"account":"13800000000","fileName":"a.pdf","remotePath":"/文档/a.pdf",)"
                   R"("localPath":"/docs/","fileSize":1500000,"status":3,"direction":1,"createTime":1714528800,)"
                   R"("updateTime":1714528800)";
    return "{" + (override.isEmpty() ? r : override) + "}";
}

// Builds a record held by the fake server, where only name and status vary. The order of the
// addRecord calls matters later: setRecordStatus(0, ...) changes the record that was added first.
testsupport::FakeCloneRecord rec(const QString &name, int status)
{
    testsupport::FakeCloneRecord r;
    r.fileName = name;
    r.localPath = QStringLiteral("/docs/");
    r.remotePath = QStringLiteral("/文档/") + name;
    r.fileSize = 1500000;
    r.status = status;
    return r;
}

}  // namespace

// Qt Test runs each private slot as a test and takes a slot ending in _data as the row source of
// the test with the same name. The tests that talk to the server each build their own
// CloneFixture, so no records or scripted answers carry over.
class TestCloneRecords : public QObject
{
    Q_OBJECT
private slots:
    void badAnswersKeepTheLists_data();
    void badAnswersKeepTheLists();
    void splitKeepsServerOrder();
    void rowTexts_data();
    void rowTexts();
    void timeTextMadeOnce();
    void pollNotifiesOnlyWhenACountChanges();
    void pollStartsOnceAndStops();
};

// Each row is the data part of an otherwise successful answer and breaks the expected shape in a
// single way, so a failing row names the check that was lost.
void TestCloneRecords::badAnswersKeepTheLists_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray good = record();
    QTest::newRow("direction as text")
        << "{\"total\":1,\"list\":[" +
               record(R"("id":1,"account":"m","fileName":"a","remotePath":"r","localPath":"/",)"
                      R"("fileSize":1,"status":3,"direction":"in","createTime":1,"updateTime":1)") +
               "]}";
    // updateTime is the key left out; the other eight are present and well formed.
    QTest::newRow("key missing") << "{\"total\":1,\"list\":[" +
                                        record(
                                            R"("id":1,"account":"m","fileName":"a","remotePath":"r","localPath":"/",)"
                                            R"("fileSize":1,"status":3,"direction":1,"createTime":1)") +
                                        "]}";
    QTest::newRow("null value") << "{\"total\":1,\"list\":[" +
                                       record(
                                           R"("id":1,"account":null,"fileName":"a","remotePath":"r","localPath":"/",)"
                                           R"("fileSize":1,"status":3,"direction":1,"createTime":1,"updateTime":1)") +
                                       "]}";
    // 1.5 is a valid JSON number, so the row fails only if the decoder insists on whole numbers
    // instead of rounding or cutting.
    QTest::newRow("size not whole")
        << "{\"total\":1,\"list\":[" +
               record(R"("id":1,"account":"m","fileName":"a","remotePath":"r","localPath":"/",)"
                      R"("fileSize":1.5,"status":3,"direction":1,"createTime":1,"updateTime":1)") +
               "]}";
    // total is 2 and the list has two elements, so the count agrees and the 7 is the one thing
    // wrong. The good record before it must not be taken over either.
    QTest::newRow("element not an object") << "{\"total\":2,\"list\":[" + good + ",7]}";
    QTest::newRow("total missing") << "{\"list\":[" + good + "]}";
    QTest::newRow("list not a list") << QByteArray(R"({"total":0,"list":{}})");
    QTest::newRow("empty data") << QByteArray("{}");
    QTest::newRow("no data") << QByteArray("null");
}

// A good refresh first fills the handler with one record, because lists that were empty from the
// start could not show that a rejected answer leaves them alone.
void TestCloneRecords::badAnswersKeepTheLists()
{
    QFETCH(QByteArray, data);
    CloneFixture f;
    f.cloud.addRecord(rec(QStringLiteral("kept.txt"), 1));
    CloneListHandler handler(nastest::currentLogin());
    QVERIFY(awaitTask(handler.refreshData()));
    QCOMPARE(handler.inProcessRecords().size(), 1);
    // The envelope reports 200, so the refusal checked next has to come from decoding the data and
    // not from the status.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kRecords, 200, data);
    QVERIFY(!awaitTask(handler.refreshData()));
    QCOMPARE(handler.records().size(), 1);
    QCOMPARE(handler.inProcessRecords().first().fileName, QStringLiteral("kept.txt"));
    // The query takes no parameters, yet it is sent with an empty JSON object as its body.
    QCOMPARE(f.op.control().requests(kRecords).last().body, QByteArray("{}"));
}

void TestCloneRecords::splitKeepsServerOrder()
{
    CloneFixture f;
    // Statuses 1 and 2 count as in progress, so r1 and r3 go there. The rest, 3, 4 and the unknown
    // 5, count as finished: r0, r2 and r4. The mixed order shows that the split neither sorts nor
    // groups.
    const int statuses[] = {3, 1, 5, 2, 4};
    for (int i = 0; i < 5; ++i) f.cloud.addRecord(rec(QStringLiteral("r%1").arg(i), statuses[i]));
    CloneListHandler handler(nastest::currentLogin());
    QVERIFY(awaitTask(handler.refreshData()));
    const auto names = [](const QList<CloneFileModel> &list) {
        QStringList out;
        for (const auto &r : list) out << r.fileName;
        return out;
    };
    QCOMPARE(names(handler.records()), (QStringList{"r0", "r1", "r2", "r3", "r4"}));
    QCOMPARE(names(handler.inProcessRecords()), (QStringList{"r1", "r3"}));
    QCOMPARE(names(handler.finishedRecords()), (QStringList{"r0", "r2", "r4"}));
}

void TestCloneRecords::rowTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("failed");
    // The expected text is formatted here from the same seconds in local time, so the rows hold in
    // whatever time zone the test runs.
    const QString time = QStringLiteral("转存时间: ") +
                         QDateTime::fromSecsSinceEpoch(1714528800).toString(QStringLiteral("yyyy-M-d HH:mm"));
    // 1500000 bytes read as 1.5MB because the size is in decimal units; dividing by 1024 twice
    // would give about 1.43.
    QTest::newRow("waiting") << 1 << QStringLiteral("等待中") << QStringLiteral("1.5MB") << QString() << false;
    QTest::newRow("copying") << 2 << QStringLiteral("正在转存") << QStringLiteral("1.5MB") << QString() << false;
    // A finished copy puts the time on the left and moves the size to the right, whereas the rows
    // in progress show the size on the left.
    QTest::newRow("copied") << 3 << QString() << time << QStringLiteral("1.5MB") << false;
    QTest::newRow("failed") << 4 << QString() << QStringLiteral("转存失败") << QString() << true;
    // An unknown status gives empty texts and is not marked failed, although the split above files
    // such a record under finished.
    QTest::newRow("unknown status") << 5 << QString() << QString() << QString() << false;
}

void TestCloneRecords::rowTexts()
{
    QFETCH(int, status);
    QFETCH(QString, label);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, failed);
    // fromJson takes a QVariantMap, so the default record is parsed once and its status is then
    // overwritten with the row's value.
    QVariantMap json = QJsonDocument::fromJson(record()).toVariant().toMap();
    json.insert(QStringLiteral("status"), status);
    const std::optional<CloneFileModel> model = CloneFileModel::fromJson(json);
    // The optional must hold a model before it is dereferenced below.
    QVERIFY(model);
    const CloneFileModel::RowTexts t = model->rowTexts();
    QCOMPARE(t.label, label);
    QCOMPARE(t.detailsLeft, left);
    QCOMPARE(t.detailsRight, right);
    QCOMPARE(t.failed, failed);
    // localPath already ends in a slash, so the file name is appended directly: "/docs/" and
    // "a.pdf" give "/docs/a.pdf". The thumbnail key adds the size to that path, so a file of
    // another size under the same path gets another key.
    QCOMPARE(model->nasFilePath(), QStringLiteral("/docs/a.pdf"));
    QCOMPARE(model->thumbnailKey().value_or(QString()), QStringLiteral("/docs/a.pdf-1500000"));
}

// The first call to cloneTimeFormatString fixes the text for that model. Changing createTime
// afterwards has no effect on it, so code that needs a new time text needs a newly decoded model.
void TestCloneRecords::timeTextMadeOnce()
{
    QVariantMap json = QJsonDocument::fromJson(record()).toVariant().toMap();
    // Zero is a valid time here and must be formatted like any other, not taken as a missing
    // value.
    json.insert(QStringLiteral("createTime"), 0);
    CloneFileModel model = *CloneFileModel::fromJson(json);
    const QString text = model.cloneTimeFormatString();
    QCOMPARE(text, QStringLiteral("转存时间: ") +
                       QDateTime::fromSecsSinceEpoch(0).toString(QStringLiteral("yyyy-M-d HH:mm")));
    model.createTime = 1714528800;
    QCOMPARE(model.cloneTimeFormatString(), text);
}

void TestCloneRecords::pollNotifiesOnlyWhenACountChanges()
{
    CloneFixture f;
    f.cloud.addRecord(rec(QStringLiteral("a.txt"), 1));
    f.cloud.addRecord(rec(QStringLiteral("b.txt"), 3));
    // The handler owns the timer itself, so the test keeps this shared state to fire it and to
    // read its interval.
    auto timer = std::make_shared<ManualPollTimer::State>();
    CloneListHandler handler(nastest::currentLogin(), std::make_unique<ManualPollTimer>(timer));
    // The spy is attached before the first refresh, so the count of 0 checked after the first tick
    // also shows that a direct refreshData does not emit changed.
    QSignalSpy changed(&handler, &CloneListHandler::changed);
    QVERIFY(awaitTask(handler.refreshData()));
    handler.startPolling();
    QCOMPARE(qint64(timer->interval.count()), qint64(5000));
    QSignalSpy polled(&handler, &CloneListHandler::polled);
    // Runs one poll to its end. Clearing the spy first makes wait depend on a new signal and makes
    // polled.first() the result of this poll.
    const auto tick = [&] {
        polled.clear();
        QVERIFY(timer->fire());
        QVERIFY(polled.wait(20000));
    };

    // Waiting to copying: no count changes, so nothing is notified, though the lists are new.
    f.cloud.setRecordStatus(0, 2);
    tick();
    QCOMPARE(changed.count(), 0);
    // The new status is visible although nothing was notified, so a view that only listens to
    // changed would still show the waiting text.
    QCOMPARE(handler.inProcessRecords().first().status, qint64(2));

    // Copying to copied moves the record between the sections: notified once.
    f.cloud.setRecordStatus(0, 3);
    tick();
    // In progress goes from 1 to 0 and finished from 1 to 2, yet the two changes together give a
    // single notification.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(handler.finishedRecords().size(), 2);

    // A failed poll changes nothing and tells no one.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kRecords, 500, "null", QStringLiteral("忙"));
    tick();
    // polled is emitted for a failed poll too, with false as its argument.
    QCOMPARE(polled.first().first().toBool(), false);
    QCOMPARE(handler.records().size(), 2);
    QCOMPARE(changed.count(), 1);

    // An empty list empties every section, which is a change.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kRecords, 200, R"({"total":0,"list":[]})");
    tick();
    QCOMPARE(changed.count(), 2);
    QVERIFY(handler.records().isEmpty() && !handler.hasInProcessData() && !handler.hasFinishedData());
}

void TestCloneRecords::pollStartsOnceAndStops()
{
    CloneFixture f;
    // Declared outside the inner block so that it outlives the handler and can still be read after
    // the handler is destroyed.
    auto timer = std::make_shared<ManualPollTimer::State>();
    {
        CloneListHandler handler(nastest::currentLogin(), std::make_unique<ManualPollTimer>(timer));
        handler.startPolling();
        // Starts are not counted: after two starts a single stopPolling is enough to end the poll.
        handler.startPolling();
        QVERIFY(handler.isPolling());
        handler.stopPolling();
        QVERIFY(!handler.isPolling());
        const int before = f.op.control().requestCount(kRecords);
        // Firing a stopped timer returns false and must not lead to a request, hence the unchanged
        // count.
        QVERIFY(!timer->fire());
        QCOMPARE(f.op.control().requestCount(kRecords), before);
        // Polling is started again so that the destructor has a running timer to stop.
        handler.startPolling();
    }
    // The handler's end stops its poll.
    QVERIFY(!timer->active);
}

// A core application is enough here, since the tests need an event loop for signals and timers but
// no windows.
QTEST_GUILESS_MAIN(TestCloneRecords)
#include "tst_clone_records.moc"
