// The cloud-disk requests and the folder walk against the fake operator's strict cloud-disk
// service: folder paths (also from looping or endless parent chains), the copy request's JSON,
// the token step before every listing and copy, the walk up and down the levels, and copies of up
// to ten files, each under the operation token of its own path.

#include "clone_fixture.h"

#include <clone_data/internal/entity/file_transfer_request.h>
#include <clone_data/internal/http/clone_http_manager.h>
#include <clone_data/view_model/clone_file_view_model.h>

#include <protocol/entity/nas_file.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>

namespace {

// Listings and the token code go to the control role and copies to the transfer role, so requests
// have to be counted on the matching one.
const QString kList = QStringLiteral("/nas/nubrel/listFolder");
const QString kTransfer = QStringLiteral("/nasforward/file/transfer");
const QString kTokenCode = QStringLiteral("/nas/nubrel/smartHome/authTokenCode");

// id and parentId are optional. A null string leaves the field unset, while an empty string is
// stored as a value, which lets the tests tell a missing parent from an empty one.
MvDiskDirectory::Ptr folder(const QString &id, const QString &parent, const QString &name)
{
    auto d = std::make_shared<MvDiskDirectory>();
    if (!id.isNull())
        d->id = id;
    if (!parent.isNull())
        d->parentId = parent;
    d->name = name;
    return d;
}

// path holds the folder and name the file; the two are joined only when the copy request is
// composed.
NasFile nasFile(const QString &folderPath, const QString &name, qint64 size = 100)
{
    NasFile f;
    f.path = folderPath;
    f.name = name;
    f.size = size;
    f.isFile = true;
    return f;
}

// A body that is not a JSON object gives an empty object, so later lookups yield defaults and the
// comparison fails instead of the test crashing.
QJsonObject bodyOf(const testsupport::RecordedRequest &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

}  // namespace

// Tests of plain path and JSON work use m_folders or a local dictionary, while those that send
// requests build a CloneFixture of their own. The fixture's counters and request logs therefore
// start fresh in each of them.
class TestCloneRequests : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before each test and before each data row, so the dictionary entries of
    // one row cannot supply parents to the next.
    void init() { m_folders.clear(); }

    void folderPaths_data();
    void folderPaths();
    void pathKeptAfterParentLeaves();
    void endlessParentChainIsCut();
    void transferRequestJson_data();
    void transferRequestJson();
    void parseIntSpelling_data();
    void parseIntSpelling();

    void rootListingSendsNull();
    void unreadableListingIsEmptySuccess();
    void tokenStepRefused_data();
    void tokenStepRefused();
    void tokenCodeAskedOncePerSignIn();

    void walkFolders();
    void listingFailureKeepsItems();
    void copyTenFilesEachWithItsOwnToken();
    void retryAfterPartialFailureSendsOnlyTheRest();
    void copyWithoutTokenCodeSendsNothing();
    void copyIntoFolderWithoutNumberSendsNothing();

private:
    MvDiskDirectoryDict m_folders;
};

// In the row strings "~" stands for an unset field, while nothing between two bars is an empty
// string. The cases cover where the walk up the parents has to end.
void TestCloneRequests::folderPaths_data()
{
    QTest::addColumn<QStringList>("dict");  // "id|parent|name" entries put into the dictionary
    QTest::addColumn<QString>("entry");     // "id|parent|name" of the entry read
    QTest::addColumn<QString>("path");

    // An entry with neither id nor parent is the root, and its path is "/" even though it has a
    // name.
    QTest::newRow("neither id nor parent") << QStringList{} << QStringLiteral("~|~|Ostrel") << QStringLiteral("/");
    QTest::newRow("root child") << QStringList{} << QStringLiteral("1|0|文档") << QStringLiteral("/文档");
    QTest::newRow("empty parent") << QStringList{} << QStringLiteral("1||文档") << QStringLiteral("/文档");
    QTest::newRow("two levels") << QStringList{QStringLiteral("1|0|文档")} << QStringLiteral("2|1|合同")
                                << QStringLiteral("/文档/合同");
    QTest::newRow("three levels") << QStringList{QStringLiteral("1|0|a"), QStringLiteral("2|1|b")}
                                  << QStringLiteral("3|2|c") << QStringLiteral("/a/b/c");
    // Parent 9 is not in the dictionary, so the walk ends there and the path starts at the entry
    // itself.
    QTest::newRow("parent not listed") << QStringList{QStringLiteral("1|0|a")} << QStringLiteral("3|9|c")
                                       << QStringLiteral("/c");
    // Broken server data: the walk ends where the chain comes back, instead of never.
    QTest::newRow("parents loop") << QStringList{QStringLiteral("1|2|a"), QStringLiteral("2|1|b")}
                                  << QStringLiteral("2|1|b") << QStringLiteral("/a/b");
    // The entry names itself as parent, so its name must appear once and not be repeated up to the
    // depth bound.
    QTest::newRow("own parent") << QStringList{QStringLiteral("5|5|e")} << QStringLiteral("5|5|e")
                                << QStringLiteral("/e");
}

void TestCloneRequests::folderPaths()
{
    QFETCH(QStringList, dict);
    QFETCH(QString, entry);
    QFETCH(QString, path);
    // split keeps empty parts, so "1||文档" still yields three fields. The name is taken as it
    // stands, without the "~" rule.
    const auto make = [](const QString &row) {
        const QStringList p = row.split(QLatin1Char('|'));
        const auto part = [&p](int i) { return p.at(i) == QLatin1String("~") ? QString() : p.at(i); };
        return folder(part(0), part(1), p.at(2));
    };
    MvDiskDirectory::List items;
    for (const QString &row : dict) items.append(make(row));
    m_folders.putItems(items);
    // The entry read may be one of the dictionary's own.
    MvDiskDirectory::Ptr read = make(entry);
    // When the id is listed, the dictionary's own object is read and not an equal copy. In the
    // loop rows this makes the walk come back to the very object it started from: 2, then 1, then
    // 2 again, which gives "/a/b".
    if (read->id && m_folders.getElement(read->id))
        read = m_folders.getElement(read->id);
    QCOMPARE(read->path(m_folders), path);
}

// A path, once asked for, is kept by the entry, so it stays right after its parents have left the
// dictionary. This matters because going up a level removes entries.
void TestCloneRequests::pathKeptAfterParentLeaves()
{
    const MvDiskDirectory::Ptr parent = folder(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("文档"));
    const MvDiskDirectory::Ptr child = folder(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("合同"));
    m_folders.putItems(MvDiskDirectory::List{parent});
    // This first call works the path out while the parent is still listed; without it the later
    // call would find no parent.
    QCOMPARE(child->path(m_folders), QStringLiteral("/文档/合同"));
    m_folders.clearItems({parent});
    QVERIFY(!m_folders.getElement(QStringLiteral("1")));
    QCOMPARE(child->path(m_folders), QStringLiteral("/文档/合同"));
    // composePath works from the dictionary as it is now, so with the parent gone only the entry's
    // own name remains.
    QCOMPARE(child->composePath(m_folders), QStringLiteral("/合同"));
}

void TestCloneRequests::endlessParentChainIsCut()
{
    // A parent chain far deeper than any real disk: the path stops at the depth bound.
    MvDiskDirectory::List chain;
    // Each folder's parent is the one numbered before it, so the chain has no loop and only a
    // bound on depth can cut it. The first one points to 0, which is not listed.
    for (int i = 1; i <= 5000; ++i)
        chain.append(folder(QString::number(i), QString::number(i - 1), QStringLiteral("d%1").arg(i)));
    m_folders.putItems(chain);
    const QString path = chain.last()->path(m_folders);
    // The walk starts at the entry and goes up, so the cut drops the far ancestors and keeps the
    // end of the path.
    QVERIFY(path.endsWith(QStringLiteral("/d4999/d5000")));
    // Each level adds one slash, so counting slashes counts the levels kept.
    QCOMPARE(path.count(QLatin1Char('/')), MvDiskDirectory::kMaxDepth);
}

// The expected JSON is compared as text, so the order of the keys, the slashes at the end of both
// directories and the kind of each value are all pinned.
void TestCloneRequests::transferRequestJson_data()
{
    QTest::addColumn<QString>("nasFolder");
    QTest::addColumn<QString>("targetId");  // null: the root
    QTest::addColumn<QByteArray>("json");

    // Without a target folder the copy goes to the root: the directory is "/" and the folder id is
    // null.
    QTest::newRow("into the root")
        << QStringLiteral("/docs") << QString()
        << QByteArray(
               R"({"fileName":"a.txt","mvDirectory":"/","zrDirectory":"/docs/","mvFolderId":null,"fileSize":100})");
    // The NAS root is already a slash and must not become "//". The id was the text "11" and is
    // sent as a number.
    QTest::newRow("from the NAS root")
        << QStringLiteral("/") << QStringLiteral("11")
        << QByteArray(
               R"({"fileName":"a.txt","mvDirectory":"/文档/","zrDirectory":"/","mvFolderId":11,"fileSize":100})");
    QTest::newRow("folder ending in a slash")
        << QStringLiteral("/docs/") << QStringLiteral("11")
        << QByteArray(
               R"({"fileName":"a.txt","mvDirectory":"/文档/","zrDirectory":"/docs/","mvFolderId":11,"fileSize":100})");
    // An id that is no number gives a null folder id while the directory keeps its name. In that
    // field it looks the same as a copy into the root, so the caller has to catch it before
    // sending.
    QTest::newRow("id not a number")
        << QStringLiteral("/docs") << QStringLiteral("f-11")
        << QByteArray(
               R"({"fileName":"a.txt","mvDirectory":"/文档/","zrDirectory":"/docs/","mvFolderId":null,"fileSize":100})");
}

void TestCloneRequests::transferRequestJson()
{
    QFETCH(QString, nasFolder);
    QFETCH(QString, targetId);
    QFETCH(QByteArray, json);
    MvDiskDirectory::Ptr target;
    // The null string of the root row leaves target empty, which is how compose is told to use the
    // root.
    if (!targetId.isNull())
        target = folder(targetId, QStringLiteral("0"), QStringLiteral("文档"));
    // The dictionary is empty on purpose: the target's parent 0 is not found, so its path is just
    // "/文档".
    MvDiskDirectoryDict folders;
    const FileTransferRequest r =
        FileTransferRequest::compose(nasFile(nasFolder, QStringLiteral("a.txt")), target, folders);
    // Both sides are turned into QString so that a mismatch prints readable Chinese text.
    QCOMPARE(QString::fromUtf8(writeJsonObject(r.toJson())), QString::fromUtf8(json));
}

void TestCloneRequests::parseIntSpelling_data()
{
    QTest::addColumn<QString>("text");
    // -1 can stand for "no value" because no row expects the number -1 itself.
    QTest::addColumn<qint64>("value");  // -1: none
    QTest::newRow("decimal") << QStringLiteral("1234") << qint64(1234);
    QTest::newRow("signed") << QStringLiteral("-42") << qint64(-42);
    // The 0x prefix selects base 16: 1 times 16 plus 15 is 31.
    QTest::newRow("hex") << QStringLiteral("0x1F") << qint64(31);
    // This is two to the power of 33, so a parse through a 32-bit int would lose it.
    QTest::newRow("past 32 bits") << QStringLiteral("8589934592") << qint64(8589934592LL);
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("letters") << QStringLiteral("12a") << qint64(-1);
    // Surrounding spaces are not trimmed; the text is refused as a whole, just like "12a", whose
    // leading digits are not used.
    QTest::newRow("spaces") << QStringLiteral(" 12") << qint64(-1);
    QTest::newRow("bare sign") << QStringLiteral("-") << qint64(-1);
}

void TestCloneRequests::parseIntSpelling()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    const std::optional<qint64> parsed = FileTransferRequest::parseInt(text);
    QCOMPARE(parsed.value_or(-1), value);
}

// No folder id means the root and is sent as JSON null. A subfolder's id goes out as a string,
// unlike the numeric mvFolderId of a copy request.
void TestCloneRequests::rootListingSendsNull()
{
    CloneFixture f;
    const CloneHttpManager::Listing root =
        awaitTask(CloneHttpManager::listFolder(nastest::currentLogin(), std::nullopt));
    QVERIFY2(root.response.isSuccess(), qPrintable(root.response.message));
    QCOMPARE(f.op.control().requests(kList).last().body, QByteArray(R"({"folderId":null})"));
    // folders is checked before use because a successful response can still come without a list.
    QVERIFY(root.folders);
    QCOMPARE(root.folders->size(), 2);
    QCOMPARE(root.folders->first()->name.value_or(QString()), QStringLiteral("文档"));
    const CloneHttpManager::Listing sub =
        awaitTask(CloneHttpManager::listFolder(nastest::currentLogin(), QStringLiteral("11")));
    QCOMPARE(f.op.control().requests(kList).last().body, QByteArray(R"({"folderId":"11"})"));
    QCOMPARE(sub.folders->size(), 1);
}

// When the envelope succeeds but its data cannot be decoded, the response stays a success and
// folders is left unset. Callers therefore have to check folders as well as isSuccess.
void TestCloneRequests::unreadableListingIsEmptySuccess()
{
    CloneFixture f;
    // One element that is no object spoils the whole answer.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kList, 200,
                        R"([{"id":"1","parentId":"0","name":"a"},3])");
    // Here the id is a number instead of a string, which is also refused. The two scripted answers
    // are used in order, one for each pass of the loop.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kList, 200,
                        R"([{"id":1,"parentId":"0","name":"a"}])");
    for (int i = 0; i < 2; ++i) {
        const CloneHttpManager::Listing answer =
            awaitTask(CloneHttpManager::listFolder(nastest::currentLogin(), std::nullopt));
        QVERIFY(answer.response.isSuccess());
        QVERIFY2(!answer.folders, qPrintable(QString::number(i)));
    }
}

// codePosts is how often one attempt posts the code to the server: 0 when the host supplies
// nothing usable, 1 when there is a code and the server turns it down.
void TestCloneRequests::tokenStepRefused_data()
{
    QTest::addColumn<bool>("hostGives");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("codePosts");
    QTest::newRow("host gives none") << false << QString() << 0;
    QTest::newRow("host gives empty") << true << QString() << 0;
    QTest::newRow("server refuses") << true << QStringLiteral("000000") << 1;
}

// A listing and a copy both need the token step first. When it fails, both give code -1 and the
// same message, whatever the cause, and their own request is not sent.
void TestCloneRequests::tokenStepRefused()
{
    QFETCH(bool, hostGives);
    QFETCH(QString, code);
    QFETCH(int, codePosts);
    CloneFixture f;
    // Keeps two cases apart: a host that gives no code at all, and one that gives a code that is
    // empty.
    f.hostCode = hostGives ? std::optional<QString>(code.isNull() ? QStringLiteral("") : code) : std::nullopt;
    const CloneHttpManager::Listing listing =
        awaitTask(CloneHttpManager::listFolder(nastest::currentLogin(), std::nullopt));
    QCOMPARE(listing.response.code, -1);
    QCOMPARE(listing.response.message, QStringLiteral("请求失败"));
    const QList<FileTransferRequest> job{
        FileTransferRequest::compose(nasFile(QStringLiteral("/d"), QStringLiteral("a")), {}, m_folders)};
    const HttpResponse copy =
        awaitTask(CloneHttpManager::transferFiles(nastest::currentLogin(), QStringLiteral("t"), job));
    QCOMPARE(copy.code, -1);
    QCOMPARE(copy.message, QStringLiteral("请求失败"));
    // A failed step is not remembered, so the copy asks the host again after the listing has
    // failed. With a refused code that makes two posts as well, one for each attempt.
    QCOMPARE(f.codeAsked, 2);
    QCOMPARE(f.control(kTokenCode), 2 * codePosts);
    QCOMPARE(f.control(kList), 0);
    QCOMPARE(f.transfer(kTransfer), 0);
}

void TestCloneRequests::tokenCodeAskedOncePerSignIn()
{
    CloneFixture f;
    awaitTask(CloneHttpManager::listFolder(nastest::currentLogin(), std::nullopt));
    awaitTask(CloneHttpManager::listFolder(nastest::currentLogin(), QStringLiteral("11")));
    // The second listing uses the accepted token step of the first, so host and server are each
    // asked once for two listings.
    QCOMPARE(f.codeAsked, 1);
    QCOMPARE(f.control(kTokenCode), 1);
    QVERIFY(f.cloud.tokenCodeAccepted());
    // The request log shows that the code was posted before anything else, ahead of the listing
    // that needed it.
    QCOMPARE(f.op.requestOrder().first(), QStringLiteral("control POST ") + kTokenCode);
}

// Follows one view model down a level, back up, and into an empty folder. Moving changes the
// current node and the dictionary, but the new level's entries arrive only with the next
// doRefresh.
void TestCloneRequests::walkFolders()
{
    CloneFixture f;
    {
        CloneFileViewModel vm(f.login.state());
        QVERIFY(vm.isRoot());
        QCOMPARE(vm.state(), RefreshState::init);
        awaitVoid(vm.doRefresh(true));
        QCOMPARE(vm.state(), RefreshState::finish);
        QCOMPARE(vm.count(), 2);
        QCOMPARE(vm.rows()->rowCount(), 2);
        // The root node goes through the same path code as the others and comes out as "/".
        QCOMPARE(vm.currentNode()->current(vm.folders())->path(vm.folders()), QStringLiteral("/"));

        vm.enter2Directory(*vm.getItem(0)->id);
        QVERIFY(!vm.isRoot());
        // Entering a folder empties the rows at once, so the old level's entries are not shown
        // under the new folder.
        QCOMPARE(vm.count(), 0);
        awaitVoid(vm.doRefresh(true));
        QCOMPARE(vm.count(), 1);
        QCOMPARE(vm.currentNode()->name(vm.folders()), QStringLiteral("文档"));
        // The path is built through the dictionary, where the parent 文档 is still listed from the
        // level above.
        QCOMPARE(vm.getItem(0)->path(vm.folders()), QStringLiteral("/文档/合同"));
        QVERIFY(vm.folders().getElement(QStringLiteral("21")));

        // A refresh of the same level replaces its entries rather than adding to them.
        awaitVoid(vm.doRefresh(true));
        QCOMPARE(vm.count(), 1);

        QVERIFY(vm.exit2Previous());
        // Going up also takes the left level's entries out of the dictionary, so folders that are
        // no longer shown do not pile up there.
        QVERIFY(!vm.folders().getElement(QStringLiteral("21")));
        QVERIFY(vm.isRoot());
        // At the root there is nowhere to go up to, and the call reports that with false.
        QVERIFY(!vm.exit2Previous());
        awaitVoid(vm.doRefresh(true));
        QCOMPARE(vm.count(), 2);

        vm.enter2Directory(QStringLiteral("12"));
        awaitVoid(vm.doRefresh(true));
        // An empty folder is a finished listing and not a failure; isEmpty and nomore tell it
        // apart from a level not loaded yet.
        QCOMPARE(vm.state(), RefreshState::finish);
        QVERIFY(vm.isEmpty());
        QVERIFY(vm.nomore());
        // The entered folder itself has to stay in the dictionary while it is the current node,
        // because its name and path are looked up there.
        QVERIFY(vm.folders().getElement(vm.currentNode()->folderId));
        // The next picker, maybe of the next user, starts without the folders this one listed.
        CloneFileViewModel next(f.login.state());
        QCOMPARE(next.folders().size(), 0);
        QVERIFY(!next.folders().getElement(vm.currentNode()->folderId));
    }
}

void TestCloneRequests::listingFailureKeepsItems()
{
    CloneFixture f;
    CloneFileViewModel vm(f.login.state());
    awaitVoid(vm.doRefresh(true));
    QCOMPARE(vm.count(), 2);
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kList, 500, "null", QStringLiteral("服务异常"));
    awaitVoid(vm.doRefresh(true));
    // A failed refresh only changes the state. The two rows already loaded remain, so the user
    // keeps a usable list.
    QCOMPARE(vm.state(), RefreshState::fail);
    QCOMPARE(vm.count(), 2);
    // Two entries with one id: the later one is in the dictionary.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kList, 200,
                        R"([{"id":"7","name":"first"},{"id":"7","name":"second"}])");
    awaitVoid(vm.doRefresh(true));
    // The rows keep both entries even though they share an id, while the dictionary has room for
    // one per id. The entries also lack a parentId, which does not make the answer unreadable.
    QCOMPARE(vm.count(), 2);
    QCOMPARE(vm.folders().getElement(QStringLiteral("7"))->name.value_or(QString()), QStringLiteral("second"));
}

void TestCloneRequests::copyTenFilesEachWithItsOwnToken()
{
    CloneFixture f;
    CloneFileViewModel vm(f.login.state());
    awaitVoid(vm.doRefresh(true));
    // The target of a copy is the folder the view model is in, so entering 11 is what sends the
    // files to 文档.
    vm.enter2Directory(QStringLiteral("11"));
    awaitVoid(vm.doRefresh(true));
    QList<NasFile> files;
    // Five files lie in a folder and five in the NAS root, so both ways of joining a path are
    // covered: "/照片/f0.jpg" and "/f5.jpg".
    for (int i = 0; i < 10; ++i)
        files.append(nasFile(i < 5 ? QStringLiteral("/照片") : QStringLiteral("/"), QStringLiteral("f%1.jpg").arg(i)));
    const CloneFileViewModel::TransferOutcome outcome = awaitTask(vm.transfer(files));
    QCOMPARE(int(outcome.result), int(CloneFileViewModel::TransferResult::copied));
    QCOMPARE(outcome.message, QStringLiteral("已转存，请到我的转存列表查看结果"));
    const QList<QStringList> jobs = f.cloud.jobs();
    // Ten jobs for ten files: each file gets its own request and its own path list, in the order
    // given, and is not bundled with the others.
    QCOMPARE(jobs.size(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(jobs.at(i), QStringList{(i < 5 ? QStringLiteral("/照片/") : QStringLiteral("/")) +
                                         QStringLiteral("f%1.jpg").arg(i)});
    const QList<testsupport::FakeCloneRecord> records = f.cloud.records();
    QCOMPARE(records.size(), 10);
    QCOMPARE(records.first().remotePath, QStringLiteral("/文档/f0.jpg"));
    const QJsonObject first = bodyOf(f.op.transfer().requests(kTransfer).first());
    // toInt gives 0 for a JSON string, so the expected 11 also shows that the id was sent as a
    // number.
    QCOMPARE(first.value(QStringLiteral("fileList"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("mvFolderId"))
                 .toInt(),
             11);
    // The token code was accepted before anything was copied.
    const QStringList order = f.op.requestOrder();
    QVERIFY(order.indexOf(QStringLiteral("control POST ") + kTokenCode) <
            order.indexOf(QStringLiteral("transfer POST ") + kTransfer));
}

// Of four files the third is refused. The first two are then done, the fourth is not tried, and a
// second call with the same list has to copy f2 and f3 without sending f0 and f1 again.
void TestCloneRequests::retryAfterPartialFailureSendsOnlyTheRest()
{
    CloneFixture f;
    CloneFileViewModel vm(f.login.state());
    awaitVoid(vm.doRefresh(true));
    QList<NasFile> files;
    for (int i = 0; i < 4; ++i) files.append(nasFile(QStringLiteral("/d"), QStringLiteral("f%1.txt").arg(i)));
    // The counter is shared with the override by copy, so it lives as long as the override does,
    // and being atomic it counts correctly from whichever thread answers requests.
    auto seen = std::make_shared<std::atomic_int>(0);
    f.op.setOverride(testsupport::FakeOperator::Role::Transfer,
                     [seen](const testsupport::RecordedRequest &r) -> std::optional<testsupport::FakeResponse> {
                         // The path is tested first, so other requests do not move the count. Only
                         // the third copy fails; returning nullopt leaves the request to the
                         // fake's normal handling, which also lets the fourth and fifth, f2 and f3
                         // on the retry, succeed.
                         if (r.path == kTransfer && ++*seen == 3)
                             return testsupport::FakeResponse::envelope(500, "null", QStringLiteral("云盘空间不足"));
                         return std::nullopt;
                     });
    const CloneFileViewModel::TransferOutcome failed = awaitTask(vm.transfer(files));
    QCOMPARE(int(failed.result), int(CloneFileViewModel::TransferResult::failed));
    // The server's own message reaches the caller unchanged, so the user learns the reason.
    QCOMPARE(failed.message, QStringLiteral("云盘空间不足"));
    // Two jobs mean that copying stopped at the failure; had f3 still been sent, there would be
    // three.
    QCOMPARE(f.cloud.jobs().size(), 2);
    // The same full list is passed again: the view model, not the caller, remembers which files
    // are done.
    const CloneFileViewModel::TransferOutcome retried = awaitTask(vm.transfer(files));
    QCOMPARE(int(retried.result), int(CloneFileViewModel::TransferResult::copied));
    QStringList copied;
    for (const QStringList &job : f.cloud.jobs()) copied << job;
    // Comparing the full list shows that each file was copied exactly once and in order.
    QCOMPARE(copied, (QStringList{QStringLiteral("/d/f0.txt"), QStringLiteral("/d/f1.txt"), QStringLiteral("/d/f2.txt"),
                                  QStringLiteral("/d/f3.txt")}));
}

void TestCloneRequests::copyWithoutTokenCodeSendsNothing()
{
    CloneFixture f;
    // The fake server refuses this code. No listing runs before the copy, so transfer has to go
    // through the token step itself.
    f.hostCode = QStringLiteral("000000");
    CloneFileViewModel vm(f.login.state());
    const CloneFileViewModel::TransferOutcome outcome =
        awaitTask(vm.transfer({nasFile(QStringLiteral("/d"), QStringLiteral("a.txt"))}));
    QCOMPARE(int(outcome.result), int(CloneFileViewModel::TransferResult::failed));
    QCOMPARE(outcome.message, QStringLiteral("请求失败"));
    QCOMPARE(f.transfer(kTransfer), 0);
    QVERIFY(f.cloud.records().isEmpty());
}

void TestCloneRequests::copyIntoFolderWithoutNumberSendsNothing()
{
    CloneFixture f;
    // The id is a string and so the listing is readable, but it cannot be turned into the number
    // that a copy request needs.
    f.op.scriptEnvelope(testsupport::FakeOperator::Role::Control, kList, 200, R"([{"id":"f-11","name":"文档"}])");
    CloneFileViewModel vm(f.login.state());
    awaitVoid(vm.doRefresh(true));
    QCOMPARE(vm.count(), 1);
    vm.enter2Directory(QStringLiteral("f-11"));
    const CloneFileViewModel::TransferOutcome outcome =
        awaitTask(vm.transfer({nasFile(QStringLiteral("/d"), QStringLiteral("a.txt"))}));
    // The copy has to be refused before sending. Its folder id would otherwise be null, which is
    // also what a copy into the root carries, so the file could end up in the wrong place.
    QCOMPARE(int(outcome.result), int(CloneFileViewModel::TransferResult::failed));
    QCOMPARE(outcome.message, QStringLiteral("请求失败"));
    QCOMPARE(f.transfer(kTransfer), 0);
    QVERIFY(f.cloud.records().isEmpty());
}

// The requests and tasks need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(TestCloneRequests)
#include "tst_clone_requests.moc"
