/*
 * Drives a FolderListing through a real HTTP client against a fake NAS and checks whether each
 * load ends as applied, failed or superseded, and which state that leaves. A load takes two steps:
 * begin yields a Load for the current folder, then fetch, or settle with a ready answer, turns it
 * into a FolderPage. The caller appends the page's entries to its node. Request bodies recorded by
 * the fixture show what was really asked. Each test gets a new fixture, so faults and recorded
 * requests don't carry over.
 */
#include "nas_fixture.h"
#include "tests/support/test_login.h"

#include <protocol/http/file_http_client.h>
#include <vmodel/folder_listing.h>

#include <QJsonObject>
#include <QSet>
#include <QTest>

using testsupport::FakeNasDisk;

namespace {
const QString kListMethod = QStringLiteral("capacity.nas.cloud.file.list");

// The offsets the listing asked the NAS for, in order.
QList<qint64> askedOffsets(NasFixture &fx)
{
    QList<qint64> out;
    for (const QByteArray &body : fx.bodies()) {
        // A body that isn't a JSON object parses to an empty one, fails the method test and is
        // skipped. Going through QVariant accepts an offset sent either as a number or as a
        // string.
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        if (o.value(QStringLiteral("method")).toString() == kListMethod)
            out << o.value(QStringLiteral("data")).toObject().value(QStringLiteral("offset")).toVariant().toLongLong();
    }
    return out;
}

// Call this before the fetch it should catch. The count must cover every listing the test wants
// held open.
void hangListings(NasFixture &fx, int times)
{
    FakeNasDisk::Fault hang;
    hang.hang = true;  // only an abort ends these listings
    hang.times = times;
    fx.disk.addFault(kListMethod, hang);
}
}  // namespace

class TestFolderListing : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pagesByAnsweredRows();
    void failureKeepsTheEntries_data();
    void failureKeepsTheEntries();
    void olderLoadLeavesTheStateToTheNewest();
    void newestLoadSupersededEndsLoading();
    void loadBegunBeforeTheFolderChangedAsksNothing();
    void destroyedWithAListingOpen();
    void answerMadeUpWithoutAsking();

private:
    std::unique_ptr<NasFixture> m_fx;
};

void TestFolderListing::init()
{
    m_fx = std::make_unique<NasFixture>();
}

// The listings are locals of the tests, so they are destroyed before the fixture they talk to.
void TestFolderListing::cleanup()
{
    m_fx.reset();
}

void TestFolderListing::pagesByAnsweredRows()
{
    // With "." and ".." the folder has 152 rows, so pages of 100 need two requests: the first
    // brings 98 files and the second 52.
    for (int i = 0; i < 150; ++i) m_fx->write(QStringLiteral("/p/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    FolderListing listing(std::make_shared<FileHttpClient>(nastest::currentLogin()));
    listing.push(QStringLiteral("/p"));
    QSet<QString> seen;
    int pages = 0;
    bool refresh = true;
    do {
        const FolderPage page = await(listing.fetch(listing.begin(refresh, 100)));
        QCOMPARE(page.outcome, FolderLoadOutcome::applied);
        QCOMPARE(listing.state(), RefreshState::finish);
        for (const NasFile &entry : page.entries) {
            // The set counts distinct names, so 150 means no file was skipped between pages; the
            // offsets checked below show that the pages didn't overlap.
            seen.insert(*entry.name);
            page.node->items.append(SelectItem<NasFile>{false, entry});
        }
        // Only the first round is a refresh; later ones continue from where paging stopped. The
        // limit of ten pages ends the loop even if nomore never becomes true.
        refresh = false;
    } while (!listing.nomore() && ++pages < 10);
    QCOMPARE(seen.size(), 150);
    // "." and ".." take two places of the first page; the next starts past every row answered.
    QCOMPARE(askedOffsets(*m_fx), (QList<qint64>{0, 100}));

    // A refresh starts again at the first row and forgets how far paging went.
    const FolderPage again = await(listing.fetch(listing.begin(true, 100)));
    QCOMPARE(again.outcome, FolderLoadOutcome::applied);
    // An applied refresh empties the node and leaves the appending to the caller, so nothing is in
    // it yet.
    QVERIFY(again.node->items.isEmpty());
    QCOMPARE(askedOffsets(*m_fx).last(), 0);
    QVERIFY(!listing.nomore());
}

void TestFolderListing::failureKeepsTheEntries_data()
{
    QTest::addColumn<QString>("faultCode");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<RefreshState>("state");
    QTest::newRow("time-out") << "-5" << false << RefreshState::timeout;
    QTest::newRow("no network") << "-6" << false << RefreshState::offline;
    QTest::newRow("NAS refusal") << "12099" << false << RefreshState::fail;
    QTest::newRow("connection dropped") << "" << true << RefreshState::offline;
}

// The first load must succeed so that there is something to keep. Its answer also holds "." and
// "..", but these aren't passed on as entries, which is why one item is expected at the end.
void TestFolderListing::failureKeepsTheEntries()
{
    QFETCH(QString, faultCode);
    QFETCH(bool, drop);
    QFETCH(RefreshState, state);
    m_fx->write(QStringLiteral("/f/one.txt"), "x");
    FolderListing listing(std::make_shared<FileHttpClient>(nastest::currentLogin()));
    listing.push(QStringLiteral("/f"));
    const FolderPage first = await(listing.fetch(listing.begin(true, 100)));
    QCOMPARE(first.outcome, FolderLoadOutcome::applied);
    for (const NasFile &entry : first.entries) first.node->items.append(SelectItem<NasFile>{false, entry});

    // The fault is added only after the first load, so it hits the refresh. Since the old item
    // survives, begin itself must not clear the node; that waits for a successful answer.
    FakeNasDisk::Fault fault;
    fault.errorCode = faultCode;
    fault.dropConnection = drop;
    m_fx->disk.addFault(kListMethod, fault);
    const FolderPage failed = await(listing.fetch(listing.begin(true, 100)));
    QCOMPARE(failed.outcome, FolderLoadOutcome::failed);
    QCOMPARE(listing.state(), state);
    QCOMPARE(listing.currentNode()->items.size(), 1);  // a failed refresh keeps what was shown
}

void TestFolderListing::olderLoadLeavesTheStateToTheNewest()
{
    QDir().mkpath(m_fx->local(QStringLiteral("/a")));
    FolderListing listing(std::make_shared<FileHttpClient>(nastest::currentLogin()));
    listing.push(QStringLiteral("/"));
    listing.push(QStringLiteral("/a"));
    // One hang is for the listing of /a and one for the root.
    hangListings(*m_fx, 2);
    std::optional<FolderPage> older;
    auto running = listing.fetch(listing.begin(true, 100)).then([&](FolderPage page) { older = page; });
    // Waits until the request has reached the NAS. Leaving the folder earlier could end the load
    // before anything was asked, which is a different case, tested further down.
    QTRY_COMPARE_WITH_TIMEOUT(askedOffsets(*m_fx).size(), 1, 10000);

    // Leaving cancels the listing of /a; its answer arrives only after the root's load began.
    listing.pop();
    std::optional<FolderPage> newer;
    auto running2 = listing.fetch(listing.begin(true, 100)).then([&](FolderPage page) { newer = page; });
    QTRY_VERIFY_WITH_TIMEOUT(older.has_value(), 10000);
    QCOMPARE(older->outcome, FolderLoadOutcome::superseded);
    // The older load has ended, but the newer one is still open, so the older must not switch the
    // state to finish.
    QCOMPARE(listing.state(), RefreshState::loading);
    QVERIFY(!newer);

    listing.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(newer.has_value(), 10000);
    QCOMPARE(newer->outcome, FolderLoadOutcome::superseded);
    QCOMPARE(listing.state(), RefreshState::finish);  // the newest load is over
}

// Here no new load begins after the folder is left, so the superseded load is still the newest. It
// has to end the loading state itself, or the listing would stay in it with nothing running.
void TestFolderListing::newestLoadSupersededEndsLoading()
{
    QDir().mkpath(m_fx->local(QStringLiteral("/a")));
    FolderListing listing(std::make_shared<FileHttpClient>(nastest::currentLogin()));
    listing.push(QStringLiteral("/"));
    listing.push(QStringLiteral("/a"));
    hangListings(*m_fx, 1);
    std::optional<FolderPage> page;
    auto running = listing.fetch(listing.begin(true, 100)).then([&](FolderPage answer) { page = answer; });
    QTRY_COMPARE_WITH_TIMEOUT(askedOffsets(*m_fx).size(), 1, 10000);
    listing.pop();
    QTRY_VERIFY_WITH_TIMEOUT(page.has_value(), 10000);
    QCOMPARE(page->outcome, FolderLoadOutcome::superseded);
    QCOMPARE(listing.state(), RefreshState::finish);
    QCOMPARE(listing.directory(), std::optional<QString>(QStringLiteral("/")));
}

void TestFolderListing::loadBegunBeforeTheFolderChangedAsksNothing()
{
    FolderListing listing(std::make_shared<FileHttpClient>(nastest::currentLogin()));
    listing.push(QStringLiteral("/"));
    // The load belongs to the folder current at this moment. After the push below it no longer
    // fits, so fetch answers superseded without sending a request.
    const FolderListing::Load load = listing.begin(true, 100);
    listing.push(QStringLiteral("/a"));
    const FolderPage page = await(listing.fetch(load));
    QCOMPARE(page.outcome, FolderLoadOutcome::superseded);
    QVERIFY(askedOffsets(*m_fx).isEmpty());
    QCOMPARE(listing.state(), RefreshState::finish);
}

void TestFolderListing::destroyedWithAListingOpen()
{
    hangListings(*m_fx, 1);
    // Declared outside the block because the continuation writes to it after the listing is gone.
    std::optional<FolderPage> page;
    {
        auto listing = std::make_unique<FolderListing>(std::make_shared<FileHttpClient>(nastest::currentLogin()));
        listing->push(QStringLiteral("/"));
        auto running = listing->fetch(listing->begin(true, 100)).then([&](FolderPage answer) { page = answer; });
        QTRY_COMPARE_WITH_TIMEOUT(askedOffsets(*m_fx).size(), 1, 10000);
    }
    // Destroying the listing must still complete its open load, so that code waiting on it isn't
    // left hanging.
    QTRY_VERIFY_WITH_TIMEOUT(page.has_value(), 10000);
    QCOMPARE(page->outcome, FolderLoadOutcome::superseded);
}

void TestFolderListing::answerMadeUpWithoutAsking()
{
    FolderListing listing(std::make_shared<FileHttpClient>(nastest::currentLogin()));
    // Without a folder pushed there is nothing to load: begin returns an invalid Load and sets the
    // state to fail at once.
    const FolderListing::Load none = listing.begin(true, 100);
    QVERIFY(!none.valid());
    QCOMPARE(listing.state(), RefreshState::fail);

    listing.push(QStringLiteral("/"));
    FileListResponse nothing;
    // The code "0" marks success. An answer with no rows is then a valid, empty last page, so
    // nomore turns true and the outcome is applied, not failed.
    nothing.errorCode = QStringLiteral("0");
    const FolderPage page = listing.settle(listing.begin(true, 100), nothing);
    QCOMPARE(page.outcome, FolderLoadOutcome::applied);
    QVERIFY(page.entries.isEmpty());
    QVERIFY(listing.nomore());
    QCOMPARE(listing.state(), RefreshState::finish);
}

QTEST_MAIN(TestFolderListing)
#include "tst_folder_listing.moc"
