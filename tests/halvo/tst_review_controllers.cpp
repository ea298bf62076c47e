// The recordings protocol, entries and controllers headless against the fake recordings service:
// decoding and date texts, walking cameras, days and recordings with late answers dropped, paging
// past the ".ps" index files, the 20-recording selection, copy posts (the 939 answer among them),
// the copy tasks polled on a hand-fired timer until every copy is done, and the agreement's key.

#include "review_fixture.h"
#include "tests/clone/manual_poll_timer.h"

#include <halvo_data/controller/cloud_review_agreement.h>
#include <halvo_data/controller/remote_file_controller.h>
#include <halvo_data/controller/remote_transfer_controller.h>
#include <halvo_data/entity/remote_task.h>
#include <halvo_data/http/remote_http_client.h>
#include <halvo_data/internal/entity/halvo_util.h>
#include <halvo_data/internal/entity/remote_device.h>
#include <halvo_data/internal/entity/remote_dir.h>
#include <halvo_data/internal/entity/remote_file.h>
#include <login/repository/area_lbs_manager.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Taken from the client's own constants, so requests are counted and scripted on the very paths it
// posts to.
const QString kFolders = QString::fromLatin1(RemoteHttpClient::kFoldersPath);
const QString kFiles = QString::fromLatin1(RemoteHttpClient::kFilesPath);
const QString kTasks = QString::fromLatin1(RemoteHttpClient::kTasksPath);
const QString kAddTask = QString::fromLatin1(RemoteHttpClient::kAddTaskPath);

QStringList names(const RemoteFileController &c)
{
    QStringList out;
    for (int i = 0; i < c.count(); ++i) out << c.itemAt(i)->displayName().value_or(QStringLiteral("<none>"));
    return out;
}

// Loads the level shown and waits for its answer.
void load(RemoteFileController &c, bool refresh = true)
{
    awaitReview(c.doRefresh(refresh));
}

// Text that is no JSON object comes out as an empty map, so a later lookup fails its comparison
// and does not crash.
QVariantMap jsonMap(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

}  // namespace

// QTest runs the slots in the order declared, and a slot ending in _data supplies the rows for the
// one it is named after. Cases that talk to the service build a ReviewFixture of their own, so
// nothing carries over. The fixture is declared before the controller, which is therefore
// destroyed while the service still runs.
class TestReviewControllers : public QObject
{
    Q_OBJECT
private slots:
    void entryTexts_data();
    void entryTexts();
    void parseListNormalises();
    void walkLevelsAndTitles();
    void lateAnswerOfALevelLeftIsDropped();
    void pagingGoesPastFilteredPages();
    void failedLoadMoreAsksTheSamePageAgain();
    void selectionStopsAtTwenty();
    void copyPostBodyAndOutcomes();
    void taskStatesAndOrder();
    void malformedTaskFailsTheWholeAnswer();
    void tasksPollUntilEveryCopyIsDone();
    void droppedTasksEmptyTheListAndEndPolling();
    void existenceDecidesThePlay();
    void tasksKeepToTheirUser();
    void agreementIsKeptPerUserAndArea_data();
    void agreementIsKeptPerUserAndArea();
};

void TestReviewControllers::entryTexts_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");  // "<none>" for no display name
    QTest::addColumn<QString>("size");  // "<none>" for no size text
    QTest::addColumn<QString>("created");
    QTest::newRow("camera without name shows serial") << "dev" << QByteArray(R"({"deviceSn":"SN9","mac":"m"})") << "SN9"
                                                      << "<none>"
                                                      << "<none>";
    QTest::newRow("camera without name or serial") << "dev" << QByteArray(R"({"mac":"m"})") << "<none>"
                                                   << "<none>"
                                                   << "<none>";
    // Eight digits are read as year, month and day, and leading zeros fall away: 20230105 becomes
    // 5 January without padding. The size of a folder is a number, and 2048 bytes give 2.0K.
    QTest::newRow("day folder in Chinese")
        << "dir" << QByteArray(R"({"packageName":"20230105","size":2048})") << "2023年1月5日"
        << "2.0K"
        << "<none>";
    QTest::newRow("two-digit month and day") << "dir" << QByteArray(R"({"packageName":"20231120"})") << "2023年11月20日"
                                             << "<none>"
                                             << "<none>";
    // One digit too few or too many gives no name at all; the raw text is not shown in its place.
    QTest::newRow("seven characters") << "dir" << QByteArray(R"({"packageName":"2023010"})") << "<none>"
                                      << "<none>"
                                      << "<none>";
    QTest::newRow("nine characters") << "dir" << QByteArray(R"({"packageName":"202301050"})") << "<none>"
                                     << "<none>"
                                     << "<none>";
    // A recording's size comes as text. 1048576 is 1024 * 1024, hence 1.0M. The creation time
    // loses its seconds, so 08:09:10 shows as 08:09.
    QTest::newRow("size text 1048576") << "file"
                                       << QByteArray(
                                              R"({"name":"a.mp4","size":"1048576","createDate":"2023-01-05 08:09:10"})")
                                       << "a.mp4"
                                       << "1.0M"
                                       << "2023-01-05 08:09";
    QTest::newRow("empty size text") << "file" << QByteArray(R"({"name":"a.mp4","size":""})") << "a.mp4"
                                     << "<none>"
                                     << "<none>";
    // The whole text has to be a number, so the leading 12 does not count. The date with slashes
    // is not in the expected form either and gives no text.
    QTest::newRow("size text 12a") << "file"
                                   << QByteArray(R"({"name":"a.mp4","size":"12a","createDate":"2023/01/05 08:09"})")
                                   << "a.mp4"
                                   << "<none>"
                                   << "<none>";
    // Values of the wrong type are not converted. The 5 does not become a name, and a recording's
    // size has to be text, unlike a folder's.
    QTest::newRow("number where text is expected") << "file" << QByteArray(R"({"name":5,"size":7})") << "<none>"
                                                   << "<none>"
                                                   << "<none>";
}

void TestReviewControllers::entryTexts()
{
    QFETCH(QString, level);
    QFETCH(QByteArray, json);
    QFETCH(QString, name);
    QFETCH(QString, size);
    QFETCH(QString, created);
    const QVariantMap map = jsonMap(json);
    RemoteFileSystem::Ptr entry;
    // The level column picks the decoder. The three entry types share a base, so one set of
    // comparisons serves them all.
    if (level == QLatin1String("dev"))
        entry = RemoteDevice::fromJson(map);
    else if (level == QLatin1String("dir"))
        entry = RemoteDIR::fromJson(map);
    else
        entry = RemoteFile::fromJson(map);
    const QString none = QStringLiteral("<none>");
    QCOMPARE(entry->displayName().value_or(none), name);
    QCOMPARE(entry->formatSize().value_or(none), size);
    QCOMPARE(entry->simpleCreated().value_or(none), created);
}

void TestReviewControllers::parseListNormalises()
{
    const std::function<std::optional<int>(const QVariant &)> factory = [](const QVariant &v) -> std::optional<int> {
        // Returning nullopt is how the factory turns an element down, here the "x" and the 3. The
        // others keep their order.
        if (v.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return v.toMap().value(QStringLiteral("n")).toInt();
    };
    // The JSON text of a list decodes like the list; elements that are not objects are skipped.
    const std::optional<QList<int>> fromText =
        HalvoUtil::parseList(factory, QVariant(QStringLiteral(R"([{"n":1},"x",3,{"n":2}])")));
    QVERIFY(fromText);
    QCOMPARE(*fromText, (QList<int>{1, 2}));
    // An empty list counts as no list, the same as unreadable text or a plain number, so callers
    // can't tell these cases apart.
    QVERIFY(!HalvoUtil::parseList(factory, QVariant(QVariantList())));
    QVERIFY(!HalvoUtil::parseList(factory, QVariant(QStringLiteral("not json"))));
    QVERIFY(!HalvoUtil::parseList(factory, QVariant(7)));
}

void TestReviewControllers::walkLevelsAndTitles()
{
    ReviewFixture f;
    RemoteFileController c(nastest::currentLogin());
    c.onInit();
    // onInit() only prepares the controller. The camera list is not asked for until the first
    // load.
    QCOMPARE(c.state(), RefreshState::init);
    QCOMPARE(f.requests(QString::fromLatin1(RemoteHttpClient::kDevicesPath)), 0);
    load(c);
    QCOMPARE(c.state(), RefreshState::finish);
    QCOMPARE(names(c), (QStringList{QStringLiteral("客厅"), QStringLiteral("HV2")}));
    QCOMPARE(c.currentItemName(), QStringLiteral("云回看录像"));
    QVERIFY(c.nomore());
    // Entering changes the level and nothing more; the load after it fetches the entries.
    QVERIFY(c.enterItem(0));
    load(c);
    QCOMPARE(c.currentHierarchy(), RemoteType::dir);
    QCOMPARE(c.currentItemName(), QStringLiteral("客厅"));
    QCOMPARE(names(c), (QStringList{QStringLiteral("2024年5月1日"), QStringLiteral("2024年5月2日")}));
    QVERIFY(c.enterItem(0));
    load(c);
    QCOMPARE(c.currentItemName(), QStringLiteral("2024年5月1日"));
    // The index file is never listed.
    QCOMPARE(names(c),
             (QStringList{QStringLiteral("clip1.mp4"), QStringLiteral("clip2.mp4"), QStringLiteral("clip3.mp4")}));
    const auto file = std::dynamic_pointer_cast<RemoteFile>(c.itemAt(1));
    // The path is put together from the camera's serial, the day folder and the file name. The
    // camera's display name plays no part in it.
    QCOMPARE(file->intactPath.value_or(QString()), QStringLiteral("HV1/20240501/clip2.mp4"));
    const testsupport::RecordedRequest sent = f.op.control().requests(kFiles).last();
    // Compared byte for byte, so the order of the members counts as well as their values. The day
    // goes out in its raw form, not as the date shown.
    QCOMPARE(sent.body, QByteArray(R"({"path":"20240501","deviceCode":"HV1","orderBy":1,"pageNo":1,"pageSize":20})"));
    QVERIFY(c.exitItem());
    // Going back shows the two day folders again without another load.
    QCOMPARE(names(c).size(), 2);
    QVERIFY(c.exitItem());
    // At the camera level there is nothing left to leave: the call returns false and the level
    // stays.
    QVERIFY(!c.exitItem());
    QCOMPARE(c.currentHierarchy(), RemoteType::dev);
}

void TestReviewControllers::lateAnswerOfALevelLeftIsDropped()
{
    ReviewFixture f;
    RemoteFileController c(nastest::currentLogin());
    QSignalSpy errors(&c, &RemoteFileController::responseError);
    c.onInit();
    load(c);

    // Left before it answered: the answer arrives at the camera level and is dropped there.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    // The gate holds one answer to the folder path, so it has to be set before the request is
    // sent.
    f.op.control().holdAnswers(kFolders, gate, 1);
    c.enterItem(0);
    bool done = false;
    auto running = c.doRefresh(true).then([&done] { done = true; });
    // Leaving only after the request has reached the service makes sure an answer is really
    // outstanding. Otherwise the test could pass without a late answer.
    QVERIFY(f.op.control().waitForRequests(1, kFolders, 20000));
    QVERIFY(c.exitItem());
    gate->open();
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QCOMPARE(c.currentHierarchy(), RemoteType::dev);
    // The cameras are still listed and the state is finish, so the dropped load left neither its
    // folders nor a loading state behind.
    QCOMPARE(names(c), (QStringList{QStringLiteral("客厅"), QStringLiteral("HV2")}));
    QCOMPARE(c.state(), RefreshState::finish);

    // Left and another camera opened meanwhile: only the second camera's folders show, with the
    // delays of a slow relay on every answer.
    f.review.setDelay(kFolders, 150);
    auto second = std::make_shared<testsupport::AnswerGate>();
    f.op.control().holdAnswers(kFolders, second, 1);
    c.enterItem(0);
    bool first = false;
    auto running2 = c.doRefresh(true).then([&first] { first = true; });
    // The count runs over the whole fixture: one folder request from the first half, and this one.
    QVERIFY(f.op.control().waitForRequests(2, kFolders, 20000));
    c.exitItem();
    c.enterItem(1);
    // The gate is still closed but holds a single answer, so the second camera's request passes it
    // and finishes first.
    load(c);
    // The first camera's answer is let go when the second's folders are already listed, the order
    // in which it could overwrite them.
    second->open();
    QTRY_VERIFY_WITH_TIMEOUT(first, 20000);
    QCOMPARE(c.currentItemName(), QStringLiteral("HV2"));
    QCOMPARE(names(c), (QStringList{QStringLiteral("2024年5月3日")}));
    QCOMPARE(c.state(), RefreshState::finish);
    // The abandoned request's cancellation is no failure the user sees.
    QCOMPARE(errors.count(), 0);
}

void TestReviewControllers::pagingGoesPastFilteredPages()
{
    ReviewFixture f;
    // 20240601: 19 recordings and one index file on page 1, 7 recordings on page 2.
    f.review.addFolder({QStringLiteral("HV1"), QStringLiteral("20240601"), 1, QStringLiteral("2024-06-01 00:00:00")});
    for (int i = 0; i < 19; ++i)
        f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240601"), QStringLiteral("a%1.mp4").arg(i));
    // The capital letters check that the filter ignores case. With this file page 1 holds exactly
    // 20 entries, the page size.
    f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240601"), QStringLiteral("clip.PS"));
    for (int i = 0; i < 7; ++i)
        f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240601"), QStringLiteral("b%1.mp4").arg(i));
    // 20240602: a first page of index files only, then two recordings (one named "ps" without a dot).
    f.review.addFolder({QStringLiteral("HV1"), QStringLiteral("20240602"), 1, QStringLiteral("2024-06-02 00:00:00")});
    for (int i = 0; i < 20; ++i)
        f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240602"), QStringLiteral("i%1.ps").arg(i));
    f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240602"), QStringLiteral("ps"));
    f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240602"), QStringLiteral("late.mp4"));

    RemoteFileController c(nastest::currentLogin());
    c.onInit();
    load(c);
    c.enterItem(0);
    load(c);
    // The fixture already gives HV1 two day folders, so the two added here stand at index 2 and 3.
    c.enterItem(2);
    load(c);
    // A full page from the server allows more, though the filter took one of its entries.
    QCOMPARE(c.count(), 19);
    QVERIFY(!c.nomore());
    load(c, false);
    // 19 kept from page 1 and 7 from page 2. Seven is less than a full page, which ends the
    // paging.
    QCOMPARE(c.count(), 26);
    QVERIFY(c.nomore());
    QCOMPARE(c.pageNumber(), 2);

    c.exitItem();
    c.enterItem(3);
    load(c);
    // The emptied first page did not end the paging: the next one was read in the same load.
    QCOMPARE(names(c), (QStringList{QStringLiteral("ps"), QStringLiteral("late.mp4")}));
    QCOMPARE(c.pageNumber(), 2);
    QVERIFY(c.nomore());
}

void TestReviewControllers::failedLoadMoreAsksTheSamePageAgain()
{
    ReviewFixture f;
    f.review.addFolder({QStringLiteral("HV1"), QStringLiteral("20240601"), 1, QStringLiteral("2024-06-01 00:00:00")});
    for (int i = 0; i < 27; ++i)
        f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240601"), QStringLiteral("a%1.mp4").arg(i));
    RemoteFileController c(nastest::currentLogin());
    QSignalSpy errors(&c, &RemoteFileController::responseError);
    c.onInit();
    load(c);
    c.enterItem(0);
    load(c);
    c.enterItem(2);
    load(c);
    QCOMPARE(c.count(), 20);
    // Scripts one answer only; the load after the failed one gets the real listing again.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kFiles, 500, "null", QStringLiteral("busy"));
    load(c, false);
    // A failed load of more keeps the 20 recordings and leaves the page number at 1, so the next
    // try can ask for the same page. The service's code and message reach the signal unchanged.
    QCOMPARE(c.state(), RefreshState::fail);
    QCOMPARE(c.count(), 20);
    QCOMPARE(c.pageNumber(), 1);
    QCOMPARE(errors.count(), 1);
    const ResponseError error = errors.last().first().value<ResponseError>();
    QCOMPARE(error.code, std::optional<int>(500));
    QCOMPARE(error.message, std::optional<QString>(QStringLiteral("busy")));
    load(c, false);
    // The page asked for is 2 again, not 3. Had the failure moved the number on, recordings 21 to
    // 27 would be skipped.
    QCOMPARE(jsonMap(f.op.control().requests(kFiles).last().body).value(QStringLiteral("pageNo")).toInt(), 2);
    QCOMPARE(c.count(), 27);
    QVERIFY(c.nomore());
}

void TestReviewControllers::selectionStopsAtTwenty()
{
    ReviewFixture f;
    f.review.addFolder({QStringLiteral("HV1"), QStringLiteral("20240601"), 1, QStringLiteral("2024-06-01 00:00:00")});
    for (int i = 0; i < 25; ++i)
        f.addRecording(QStringLiteral("HV1"), QStringLiteral("20240601"), QStringLiteral("a%1.mp4").arg(i));
    RemoteFileController c(nastest::currentLogin());
    c.onInit();
    load(c);
    QVERIFY(!c.setItemSelected(0, true));  // cameras are never selected
    c.enterItem(0);
    load(c);
    c.enterItem(2);
    load(c);
    // 25 recordings take two pages, so the second load is needed before index 20 exists.
    load(c, false);
    QCOMPARE(c.count(), 25);
    c.setSelectMode(true);
    // setItemSelected returns true only when it has changed the selection, which is why each
    // result is checked. The index in the message tells which one was refused.
    for (int i = 0; i < 20; ++i) QVERIFY2(c.setItemSelected(i, true), qPrintable(QString::number(i)));
    QVERIFY(c.isSelectLimit());
    QVERIFY(!c.setItemSelected(20, true));
    QCOMPARE(c.selection().size(), 20);
    QVERIFY(!c.setItemSelected(3, true));  // already selected
    // Removing one recording makes room below the limit, so index 20, refused before, is now
    // accepted.
    QVERIFY(c.setItemSelected(3, false));
    QVERIFY(!c.setItemSelected(3, false));
    QVERIFY(c.setItemSelected(20, true));
    QVERIFY(c.itemSelected(20));
    QVERIFY(!c.itemSelected(3));
    // Leaving selection mode empties the selection. Entering it does so too, even when the mode is
    // already on, as the last lines show.
    c.setSelectMode(false);
    QVERIFY(c.selection().isEmpty());
    c.setSelectMode(true);
    c.setItemSelected(1, true);
    c.setSelectMode(true);
    QVERIFY(c.selection().isEmpty());
}

void TestReviewControllers::copyPostBodyAndOutcomes()
{
    ReviewFixture f;
    RemoteFileController c(nastest::currentLogin());
    c.onInit();
    load(c);
    c.enterItem(0);
    load(c);
    c.enterItem(0);
    load(c);
    c.setSelectMode(true);
    // Picked against the order of the list, to show that the jobs follow the order of selection:
    // clip3 before clip1.
    c.setItemSelected(2, true);
    c.setItemSelected(0, true);

    RemoteFileController::TransferOutcome outcome = awaitReview(c.transferSelected());
    QCOMPARE(outcome.result, RemoteFileController::TransferResult::copied);
    QCOMPARE(f.review.jobs(), (QList<QStringList>{{QStringLiteral("clip3.mp4"), QStringLiteral("clip1.mp4")}}));
    // Members in the service's order, one job per recording in the order of the selection.
    QCOMPARE(f.op.control().requests(kAddTask).last().body,
             QByteArray("{'deviceCode':'HV1','deviceName':'客厅','jobList':["
                        "{'fileDate':'20240501','fileId':'id-HV1-20240501-clip3.mp4','fileName':'clip3.mp4',"
                        "'fileIcon':'https://cloud.example/cover/clip3.mp4','fileSize':1048576},"
                        "{'fileDate':'20240501','fileId':'id-HV1-20240501-clip1.mp4','fileName':'clip1.mp4',"
                        "'fileIcon':'https://cloud.example/cover/clip1.mp4','fileSize':1048576}]}")
                 .replace('\'', '"'));

    // The selection was kept after the successful copy, so this call posts again. The refusal is
    // recognised by its code 939, and the service takes on no second job.
    f.review.setNoSpace(true);
    outcome = awaitReview(c.transferSelected());
    QCOMPARE(outcome.result, RemoteFileController::TransferResult::noSpace);
    QCOMPARE(outcome.code, 939);
    QCOMPARE(f.review.jobs().size(), 1);

    f.review.setNoSpace(false);
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kAddTask, 500, "null", QStringLiteral("忙"));
    outcome = awaitReview(c.transferSelected());
    QCOMPARE(outcome.result, RemoteFileController::TransferResult::failed);
    QCOMPARE(outcome.message, QStringLiteral("忙"));
    // The selection stays for another try.
    QCOMPARE(c.selection().size(), 2);

    // Turning the mode on again empties the selection. The transfer then ends without a post, and
    // the count stays at three: one copied, one without space, one failed.
    c.setSelectMode(true);
    outcome = awaitReview(c.transferSelected());
    QCOMPARE(outcome.result, RemoteFileController::TransferResult::nothing);
    QCOMPARE(f.requests(kAddTask), 3);
}

void TestReviewControllers::taskStatesAndOrder()
{
    // A null state leaves the member out altogether, which is a different case from an unknown
    // word. value() also demands that the decoder accepts the map.
    const auto task = [](const char *state, qint64 create, qint64 update) {
        QVariantMap m{{QStringLiteral("createTime"), create}, {QStringLiteral("updateTime"), update}};
        if (state)
            m.insert(QStringLiteral("state"), QString::fromLatin1(state));
        return RemoteTask::fromJson(m).value();
    };
    // States are matched without regard to case. An unknown word and a missing state both fall
    // back to init.
    QCOMPARE(task("success", 1, 1).state, RemoteTaskStatus::success);
    QCOMPARE(task("Processing", 1, 1).state, RemoteTaskStatus::executing);
    QCOMPARE(task("FAIL", 1, 1).state, RemoteTaskStatus::fail);
    QCOMPARE(task("DONE", 1, 1).state, RemoteTaskStatus::init);
    QCOMPARE(task(nullptr, 1, 1).state, RemoteTaskStatus::init);

    // Failed copies come before successful ones, and within each group the latest update is first.
    // The update times therefore end up as 50, 5, 30, 10.
    QList<RemoteTask> finished{task("SUCCESS", 1, 10), task("FAIL", 1, 5), task("SUCCESS", 1, 30), task("FAIL", 1, 50)};
    std::stable_sort(finished.begin(), finished.end(), &RemoteTask::before);
    QCOMPARE(finished.at(0).state, RemoteTaskStatus::fail);
    QCOMPARE(finished.at(1).state, RemoteTaskStatus::fail);
    QCOMPARE(finished.at(1).updateTime, std::optional<qint64>(5));
    QCOMPARE(finished.at(2).updateTime, std::optional<qint64>(30));
    // The copy being executed leads although it is the oldest. The two waiting ones follow by
    // creation time, newest first, so 12 precedes 9.
    QList<RemoteTask> running{task("INIT", 9, 0), task("PROCESSING", 1, 0), task("INIT", 12, 0)};
    std::stable_sort(running.begin(), running.end(), &RemoteTask::before);
    QCOMPARE(running.at(0).state, RemoteTaskStatus::executing);
    QCOMPARE(running.at(1).createTime, std::optional<qint64>(12));
    // The order is strict: no task comes before itself, and never both ways.
    for (const RemoteTask &a : finished)
        for (const RemoteTask &b : finished) QVERIFY(!(RemoteTask::before(a, b) && RemoteTask::before(b, a)));

    // Without a folder the file is taken to lie at the root. A folder is joined with the name as
    // it stands, here bringing its own closing slash.
    RemoteTask noFolder = task("SUCCESS", 1, 1);
    noFolder.fileName = QStringLiteral("x.mp4");
    QCOMPARE(noFolder.nasFilePath(), QStringLiteral("/x.mp4"));
    noFolder.nasPath = QStringLiteral("/Halvo/");
    QCOMPARE(noFolder.nasFilePath(), QStringLiteral("/Halvo/x.mp4"));
}

void TestReviewControllers::malformedTaskFailsTheWholeAnswer()
{
    ReviewFixture f;
    f.review.addTask({});
    // The timer's state is not kept here, so no tick can be fired and the loads below are the only
    // ones.
    RemoteTransferController c(nastest::currentLogin(),
                               std::make_unique<ManualPollTimer>(std::make_shared<ManualPollTimer::State>()));
    QSignalSpy errors(&c, &RemoteTransferController::responseError);
    c.onInit();
    // The second id is text where a number is expected. The first task is well formed but is not
    // shown either: the answer is refused as a whole and reported with code -1.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kTasks, 200,
                        R"({"data":[{"id":1,"state":"SUCCESS"},{"id":"2","state":"FAIL"}]})");
    awaitReview(c.doRefresh());
    QCOMPARE(c.state(), RefreshState::fail);
    QCOMPARE(c.count(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.last().first().value<ResponseError>().code, std::optional<int>(-1));
    // A size that is no number only leaves the size out.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kTasks, 200,
                        "{\"data\":[{\"id\":1,\"state\":\"SUCCESS\",\"jobInfo\":"
                        "\"{\\\"fileName\\\":\\\"a.mp4\\\",\\\"fileSize\\\":\\\"x\\\"}\"}]}");
    awaitReview(c.doRefresh());
    QCOMPARE(c.state(), RefreshState::finish);
    QCOMPARE(c.completedTasks().size(), 1);
    QVERIFY(!c.completedTasks().first().fileSize);
}

void TestReviewControllers::tasksPollUntilEveryCopyIsDone()
{
    ReviewFixture f;
    // The listings a copy needs set the length of the test. The first load is listing 1, the first
    // poll is listing 2 and finishes w1, and the second poll is listing 3 and finishes w2.
    testsupport::FakeReviewTask done;
    done.state = QStringLiteral("SUCCESS");
    done.fileName = QStringLiteral("old.mp4");
    f.review.addTask(done);
    testsupport::FakeReviewTask waiting;
    waiting.fileName = QStringLiteral("w1.mp4");
    waiting.listingsToFinish = 2;
    f.review.addTask(waiting);
    waiting.fileName = QStringLiteral("w2.mp4");
    waiting.listingsToFinish = 3;
    f.review.addTask(waiting);

    auto timer = std::make_shared<ManualPollTimer::State>();
    RemoteTransferController c(nastest::currentLogin(), std::make_unique<ManualPollTimer>(timer));
    c.onInit();
    // The timer is already running after onInit(), before the first answer has come.
    QVERIFY(timer->active);
    awaitReview(c.doRefresh());
    QCOMPARE(timer->interval, std::chrono::milliseconds(3000));
    QCOMPARE(c.uncompletedTasks().size(), 2);
    QCOMPARE(c.completedTasks().size(), 1);
    QVERIFY(c.nomore());
    QVERIFY(timer->active);

    int polls = 0;
    // The limit of 10 keeps a poll that fails to stop from hanging the test; the comparison with 2
    // below then reports it.
    while (timer->active && polls < 10) {
        const int before = f.requests(kTasks);
        QVERIFY(timer->fire());
        ++polls;
        // Both conditions are needed. The request count rises before the answer has been taken in,
        // and the state alone could still be that of the load before.
        QTRY_VERIFY_WITH_TIMEOUT(f.requests(kTasks) == before + 1 && c.state() != RefreshState::loading, 20000);
        // One request for everything listed.
        QCOMPARE(jsonMap(f.op.control().requests(kTasks).last().body),
                 (QVariantMap{{QStringLiteral("pageNum"), 1}, {QStringLiteral("pageSize"), 3}}));
    }
    QCOMPARE(polls, 2);
    QVERIFY(!timer->active);
    QCOMPARE(c.uncompletedTasks().size(), 0);
    QCOMPARE(c.completedTasks().size(), 3);
    // The most recently finished copy comes first.
    QCOMPARE(c.completedTasks().first().fileName, std::optional<QString>(QStringLiteral("w2.mp4")));

    // A tick that finds a load waiting for its answer does nothing.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    f.op.control().holdAnswers(kTasks, gate, 1);
    bool loaded = false;
    auto running = c.doRefresh().then([&loaded] { loaded = true; });
    // The fourth request: the first load, two polls, and this one.
    QVERIFY(f.op.control().waitForRequests(4, kTasks, 20000));
    // Polling has ended by now, so the timer is switched on by hand to get a tick while the load
    // is held.
    timer->active = true;
    timer->fire();
    QCOMPARE(f.requests(kTasks), 4);
    gate->open();
    QTRY_VERIFY_WITH_TIMEOUT(loaded, 20000);
    // Closing stops the poll for good.
    c.onClose();
    QVERIFY(!timer->active);
}

void TestReviewControllers::droppedTasksEmptyTheListAndEndPolling()
{
    ReviewFixture f;
    testsupport::FakeReviewTask waiting;
    waiting.fileName = QStringLiteral("w1.mp4");
    // Far more listings than this test makes, so the copy stays unfinished and an end of polling
    // can't come from its completion.
    waiting.listingsToFinish = 100;
    f.review.addTask(waiting);
    auto timer = std::make_shared<ManualPollTimer::State>();
    RemoteTransferController c(nastest::currentLogin(), std::make_unique<ManualPollTimer>(timer));
    c.onInit();
    awaitReview(c.doRefresh());
    QCOMPARE(c.uncompletedTasks().size(), 1);
    QVERIFY(timer->active);

    // The server dropped its tasks: a first page without any empties the list and sets no poll.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kTasks, 200, R"({"data":[]})");
    awaitReview(c.doRefresh());
    QCOMPARE(c.state(), RefreshState::finish);
    QCOMPARE(c.count(), 0);
    QVERIFY(!timer->active);

    // The same answer to a poll ends the polling.
    awaitReview(c.doRefresh());
    // The scripted empty answer was used up by the load before, so the service lists its task
    // again and polling resumes.
    QCOMPARE(c.uncompletedTasks().size(), 1);
    QVERIFY(timer->active);
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kTasks, 200, R"({"data":[]})");
    const int before = f.requests(kTasks);
    QVERIFY(timer->fire());
    QTRY_VERIFY_WITH_TIMEOUT(f.requests(kTasks) == before + 1 && c.state() != RefreshState::loading, 20000);
    QCOMPARE(c.count(), 0);
    // An empty answer leaves no unfinished copy to ask about, so a poll stops the timer just as a
    // load does.
    QVERIFY(!timer->active);
}

void TestReviewControllers::existenceDecidesThePlay()
{
    ReviewFixture f;
    testsupport::FakeReviewTask done;
    done.state = QStringLiteral("SUCCESS");
    done.fileName = QStringLiteral("kept.mp4");
    done.nasPath = QStringLiteral("/Halvo/");
    f.review.addTask(done);
    done.fileName = QStringLiteral("nowhere.mp4");
    // With no folder given, the path becomes /nowhere.mp4, and no such file lies on the disk.
    done.nasPath = QString();
    f.review.addTask(done);
    RemoteTransferController c(nastest::currentLogin(),
                               std::make_unique<ManualPollTimer>(std::make_shared<ManualPollTimer::State>()));
    QSignalSpy errors(&c, &RemoteTransferController::responseError);
    c.onInit();
    awaitReview(c.doRefresh());
    QCOMPARE(c.completedTasks().size(), 2);
    RemoteTask kept;
    RemoteTask missing;
    // Picked by name, so the test does not depend on how two finished copies are ordered.
    for (const RemoteTask &t : c.completedTasks()) (t.fileName == QStringLiteral("kept.mp4") ? kept : missing) = t;

    QCOMPARE(missing.nasFilePath(), QStringLiteral("/nowhere.mp4"));
    // playAddress() gives no address for a missing file and reports why through responseError. The
    // existence check on the other copy adds no error of its own.
    QVERIFY(!awaitReview(c.playAddress(missing)));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.last().first().value<ResponseError>().message,
             std::optional<QString>(QStringLiteral("文件不存在")));

    QVERIFY(awaitReview(c.isRemoteTaskFileExist(kept)));
    QCOMPARE(errors.count(), 1);
    // Unfinished copies are never played.
    RemoteTask running = kept;
    // A copy of the task whose file does exist, with only the state changed, so the refusal can
    // only come from the state.
    running.state = RemoteTaskStatus::executing;
    QVERIFY(!awaitReview(c.playAddress(running)));
}

// A copy list made for one user keeps to that user: once they have logged out and the next user
// has signed in, its reload and its check of a copy go nowhere, rather than out with the next
// user's token, and what it showed stays.
void TestReviewControllers::tasksKeepToTheirUser()
{
    ReviewFixture f;
    testsupport::FakeReviewTask done;
    done.state = QStringLiteral("SUCCESS");
    done.fileName = QStringLiteral("kept.mp4");
    done.nasPath = QStringLiteral("/Halvo/");
    f.review.addTask(done);
    // The login in force now is handed over once. The controller holds on to it and does not look
    // up the current one later.
    RemoteTransferController c(nastest::currentLogin(),
                               std::make_unique<ManualPollTimer>(std::make_shared<ManualPollTimer::State>()));
    c.onInit();
    awaitReview(c.doRefresh());
    QCOMPARE(c.completedTasks().size(), 1);
    const RemoteTask kept = c.completedTasks().first();
    // Shows that the check works for the first user, so its failure after the change of login
    // can't be put down to a missing file.
    QVERIFY(awaitReview(c.isRemoteTaskFileExist(kept)));

    // Restarts the login and signs in anew, which makes the controller's login a past one. The
    // area is unchanged, so the login is the only difference.
    f.signIn(QStringLiteral("310000"));
    done.fileName = QStringLiteral("next.mp4");
    // The service now has a copy more than the list shows. A reload that did go out would be seen
    // in the size as well as in the request count.
    f.review.addTask(done);
    const int listed = f.requests(kTasks);
    const QStringList nasCalls = f.disk.methodLog();
    awaitReview(c.doRefresh());
    QCOMPARE(f.requests(kTasks), listed);
    QCOMPARE(c.completedTasks().size(), 1);
    QCOMPARE(c.completedTasks().first().fileName, kept.fileName);
    QVERIFY(!awaitReview(c.playAddress(kept)));
    // The log is compared as a whole, so one NAS call of whatever kind made by the play attempt
    // would show. The empty token below confirms that none was handed out for the file.
    QCOMPARE(f.disk.methodLog(), nasCalls);
    QVERIFY(f.op.handedFileToken(QStringLiteral("/Halvo/kept.mp4")).isEmpty());
}

void TestReviewControllers::agreementIsKeptPerUserAndArea_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("area");
    QTest::addColumn<bool>("agreed");  // after 13800000000 agreed in 310000
    QTest::newRow("the same user and area") << "13800000000"
                                            << "310000" << true;
    QTest::newRow("another area") << "13800000000"
                                  << "500000" << false;
    QTest::newRow("another user") << "13900000000"
                                  << "310000" << false;
    // The key joins area and mobile with an underscore. Here the mobile field alone holds both
    // parts and the area is empty, so a key that simply left out the empty part could equal the
    // first user's.
    QTest::newRow("the parts shifted") << "310000_13800000000"
                                       << "" << false;
    QTest::newRow("nobody signed in") << ""
                                      << "310000" << false;
}

void TestReviewControllers::agreementIsKeptPerUserAndArea()
{
    QFETCH(QString, mobile);
    QFETCH(QString, area);
    QFETCH(bool, agreed);
    ReviewFixture f;  // a preferences file of this case
    AccountFlags first;
    first.mobile = QStringLiteral("13800000000");
    first.areaNo = QStringLiteral("310000");
    // Checked before recording, so that the later answers can only come from what this test wrote.
    QVERIFY(!CloudReviewAgreement::agreed(first));
    QVERIFY(CloudReviewAgreement::recordAgreement(first));
    // The area stands ahead of the mobile in the key. value() also shows that a key exists for a
    // signed-in user.
    QVERIFY(CloudReviewAgreement::key(first).value().startsWith(
        QStringLiteral("has_user_agree_with_halvo_protocol_310000_")));

    AccountFlags other;
    other.mobile = mobile;
    other.areaNo = area;
    QCOMPARE(CloudReviewAgreement::agreed(other), agreed);
    // Without a mobile there is no key, so nothing can be written either.
    if (mobile.isEmpty())
        QVERIFY(!CloudReviewAgreement::recordAgreement(other));
}

// Runs on a QCoreApplication: no window system is needed, and there is still an event loop for the
// awaited requests.
QTEST_GUILESS_MAIN(TestReviewControllers)
#include "tst_review_controllers.moc"
