#include "nas_fixture.h"
#include "tests/support/test_login.h"

#include "tests/support/fake_smart_album_service.h"
#include <vmodel/smart_album_vmodel.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using testsupport::FakeNasDisk;
using testsupport::FakeSmartAlbum;
using testsupport::FakeSmartAlbumService;

namespace {
const QString kList = QStringLiteral("capacity.nas.cloud.file.list");
const QString kRelay = QStringLiteral("/nas/rd_center/data/get");

// The "data" objects of the listings of the smart album sent so far.
QList<QJsonObject> listings(NasFixture &fx)
{
    QList<QJsonObject> out;
    for (const QByteArray &body : fx.bodies()) {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        if (o.value(QStringLiteral("method")).toString() == kList)
            out << o.value(QStringLiteral("data")).toObject();
    }
    return out;
}

// A photo in the album, modified `age` seconds before a fixed moment.
void photo(NasFixture &fx, const QString &name, int age)
{
    const QString nasPath = QStringLiteral("/智能相册/") + name;
    fx.write(nasPath, "jpg");
    QFile f(fx.local(nasPath));
    f.open(QIODevice::ReadWrite);
    f.setFileTime(QDateTime::fromSecsSinceEpoch(1714528800 - age), QFileDevice::FileModificationTime);
}

QStringList names(const SmartAlbumVModel &vm)
{
    QStringList out;
    for (const auto &entry : vm.fileItems()) out << entry.item.name.value_or(QStringLiteral("?"));
    return out;
}

QStringList albumNames(const SmartAlbumVModel &vm)
{
    QStringList out;
    for (const NasAlbum &album : vm.albums())
        out << album.filename.value_or(QStringLiteral("?")) + QLatin1Char('#') +
                   QString::number(album.index.value_or(-1));
    return out;
}
}  // namespace

class TestSmartAlbumVModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void albums_data();
    void albums();
    void failedAlbumReadKeepsAlbums();
    void setUpRequestIsStrict();
    void pagesToTheEndWithoutDuplicates();
    void photosOnlyNewestFirst();
    void nextPageIsNotStartedTwice();
    void refreshDropsARunningNextPage();
    void failedRefreshDoesNotStayLoading();
    void reloadAskedWhileLoadingRunsAfterIt();
    void largePageOnce();
    void uploadMatch_data();
    void uploadMatch();
    void selection();

private:
    std::unique_ptr<NasFixture> m_fx;
    std::unique_ptr<FakeSmartAlbumService> m_albums;
};

void TestSmartAlbumVModel::init()
{
    m_fx = std::make_unique<NasFixture>();
    m_albums = std::make_unique<FakeSmartAlbumService>(m_fx->op, m_fx->disk);
    QDir().mkpath(m_fx->local(QStringLiteral("/智能相册")));
}

void TestSmartAlbumVModel::cleanup()
{
    m_albums.reset();
    m_fx.reset();
}

void TestSmartAlbumVModel::albums_data()
{
    QTest::addColumn<std::optional<QList<FakeSmartAlbum>>>("answer");
    QTest::addColumn<QStringList>("expected");
    using L = QList<FakeSmartAlbum>;
    QTest::newRow("empty albums dropped, numbered over the kept ones")
        << std::optional<L>(L{{"风景", 0, 100}, {"人物", 3, 100}, {"动物", 5, 100}}) << QStringList{"人物#0", "动物#1"};
    QTest::newRow("a missing count counts as none")
        << std::optional<L>(L{{"风景", std::nullopt, 300}, {"人物", 1, 100}}) << QStringList{"人物#0"};
    QTest::newRow("newest first, equal times in answer order, 其他 last")
        << std::optional<L>(L{{"其他", 9, 900}, {"美食", 1, 100}, {"人物", 2, 300}, {"动物", 4, 100}})
        << QStringList{"人物#2", "美食#1", "动物#3", "其他#0"};
    QTest::newRow("no list") << std::optional<L>() << QStringList{};
    QTest::newRow("empty list") << std::optional<L>(L{}) << QStringList{};
}

void TestSmartAlbumVModel::albums()
{
    QFETCH(std::optional<QList<FakeSmartAlbum>>, answer);
    QFETCH(QStringList, expected);
    SmartAlbumVModel vm(nastest::currentLogin());
    // A first answer with an album, so an empty answer visibly empties the list.
    m_albums->setAlbums(QList<FakeSmartAlbum>{{QStringLiteral("旧"), 1, 1}});
    await(vm.doRefresh());
    QCOMPARE(vm.albums().size(), 1);
    m_albums->setAlbums(answer);
    await(vm.doRefresh());
    QCOMPARE(albumNames(vm), expected);
    QCOMPARE(vm.albumEmpty(), expected.isEmpty());
}

void TestSmartAlbumVModel::failedAlbumReadKeepsAlbums()
{
    photo(*m_fx, QStringLiteral("a.jpg"), 1);
    SmartAlbumVModel vm(nastest::currentLogin());
    m_albums->setAlbums(QList<FakeSmartAlbum>{{QStringLiteral("人物"), 2, 1}});
    await(vm.doRefresh());
    QCOMPARE(vm.albums().size(), 1);
    QVERIFY(!vm.albumEmpty());
    m_albums->setErrorCode(QStringLiteral("12099"));
    m_albums->setAlbums(QList<FakeSmartAlbum>{});
    await(vm.doRefresh());
    QCOMPARE(vm.albums().size(), 1);
    QVERIFY(!vm.albumEmpty());
    // The photo listing that follows still runs and reports its own state.
    QCOMPARE(vm.state(), RefreshState::finish);
    QCOMPARE(vm.count(), 1);
}

void TestSmartAlbumVModel::setUpRequestIsStrict()
{
    SmartAlbumVModel vm(nastest::currentLogin());
    await(vm.doRefresh());
    QCOMPARE(m_albums->answered(), 1);
    // Another user's token is refused.
    const QString good = m_fx->op.accessToken();
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(m_fx->op.control().url(kRelay)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-NAS-SDKTOKEN", "someone-else");
    const QByteArray body = R"({"method":"capacity.nas.cloud.init.open.ai","type":1,"data":{}})";
    QNetworkReply *reply = nam.post(request, body);
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("code")).toInt(), 1010);
    reply->deleteLater();
    // A data object with members is malformed.
    request.setRawHeader("X-NAS-SDKTOKEN", good.toUtf8());
    reply = nam.post(request, QByteArray(R"({"method":"capacity.nas.cloud.init.open.ai","type":1,"data":{"x":1}})"));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("code")).toInt(), 400);
    reply->deleteLater();
    QCOMPARE(m_albums->answered(), 1);
}

void TestSmartAlbumVModel::pagesToTheEndWithoutDuplicates()
{
    for (int i = 0; i < 1000; ++i) photo(*m_fx, QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0')), i);
    // Album folders and an unfinished upload take places in the NAS's pages but are not photos.
    QDir().mkpath(m_fx->local(QStringLiteral("/智能相册/人物")));
    QDir().mkpath(m_fx->local(QStringLiteral("/智能相册/动物")));
    photo(*m_fx, QStringLiteral("x.jpg.crash"), 0);
    SmartAlbumVModel vm(nastest::currentLogin());
    await(vm.doRefresh());
    QCOMPARE(vm.state(), RefreshState::finish);
    QVERIFY(!vm.noMore());
    int pages = 1;
    while (!vm.noMore() && pages < 50) {
        await(vm.doRefresh(false));
        QCOMPARE(vm.state(), RefreshState::finish);
        ++pages;
    }
    QVERIFY(vm.noMore());
    QCOMPARE(vm.count(), 1000);
    QSet<QString> unique;
    for (const auto &entry : vm.fileItems()) unique.insert(*entry.item.name);
    QCOMPARE(unique.size(), 1000);
    QCOMPARE(names(vm).first(), QStringLiteral("p0000.jpg"));
    QCOMPARE(names(vm).last(), QStringLiteral("p0999.jpg"));

    // 1005 rows with "." and "..": 102, then pages of 100 past every row answered.
    const QList<QJsonObject> asks = listings(*m_fx);
    QCOMPARE(asks.size(), 11);
    QCOMPARE(asks.first().value(QStringLiteral("limit")).toVariant().toLongLong(), 102);
    QCOMPARE(asks.first().value(QStringLiteral("offset")).toVariant().toLongLong(), 0);
    QCOMPARE(asks.at(1).value(QStringLiteral("limit")).toVariant().toLongLong(), 100);
    QCOMPARE(asks.at(1).value(QStringLiteral("offset")).toVariant().toLongLong(), 102);
    QCOMPARE(asks.last().value(QStringLiteral("offset")).toVariant().toLongLong(), 1002);
    for (const QJsonObject &ask : asks)
        QCOMPARE(ask.value(QStringLiteral("directory")).toString(), QStringLiteral("/智能相册"));
}

void TestSmartAlbumVModel::photosOnlyNewestFirst()
{
    // Equal times keep the NAS's order (by name).
    photo(*m_fx, QStringLiteral("b.jpg"), 50);
    photo(*m_fx, QStringLiteral("a.jpg"), 50);
    photo(*m_fx, QStringLiteral("new.png"), 5);
    photo(*m_fx, QStringLiteral("clip.mp4"), 100);
    QDir().mkpath(m_fx->local(QStringLiteral("/智能相册/人物")));
    photo(*m_fx, QStringLiteral("half.jpg.crash"), 0);
    SmartAlbumVModel vm(nastest::currentLogin());
    QSignalSpy changed(&vm, &FileBaseVModel::changed);
    await(vm.doRefresh());
    QCOMPARE(names(vm), (QStringList{"new.png", "a.jpg", "b.jpg", "clip.mp4"}));
    QVERIFY(vm.noMore());
    QVERIFY(changed.size() >= 2);  // after the albums and after the page
    QVERIFY(!vm.getItem(-1));
    QVERIFY(!vm.getItem(vm.count()));
    QCOMPARE(vm.getItem(0)->item.name, std::optional<QString>(QStringLiteral("new.png")));
}

void TestSmartAlbumVModel::nextPageIsNotStartedTwice()
{
    for (int i = 0; i < 250; ++i) photo(*m_fx, QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), i);
    SmartAlbumVModel vm(nastest::currentLogin());
    await(vm.doRefresh());
    QCOMPARE(vm.count(), 100);
    const int before = int(listings(*m_fx).size());
    // Two pulls at the end of the list in one turn of the loop.
    QCoro::Task<> first = vm.doRefresh(false);
    QCoro::Task<> second = vm.doRefresh(false);
    await(std::move(second));
    await(std::move(first));
    QCOMPARE(int(listings(*m_fx).size()), before + 1);
    QCOMPARE(vm.count(), 200);
    QSet<QString> unique;
    for (const auto &entry : vm.fileItems()) unique.insert(*entry.item.name);
    QCOMPARE(unique.size(), 200);
}

void TestSmartAlbumVModel::refreshDropsARunningNextPage()
{
    for (int i = 0; i < 250; ++i) photo(*m_fx, QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), i);
    SmartAlbumVModel vm(nastest::currentLogin());
    await(vm.doRefresh());
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(kRelay, gate, 1);
    const int sentBefore = m_fx->op.control().requestCount(kRelay);
    QCoro::Task<> next = vm.doRefresh(false);
    QVERIFY(m_fx->op.control().waitForRequests(sentBefore + 1, kRelay, 20000));
    await(vm.doRefresh());
    QCOMPARE(vm.count(), 100);
    gate->open();
    await(std::move(next));
    // The page asked before the refresh is not added to the refreshed list.
    QCOMPARE(vm.count(), 100);
    QCOMPARE(vm.state(), RefreshState::finish);
    await(vm.doRefresh(false));
    QCOMPARE(vm.count(), 200);
}

void TestSmartAlbumVModel::failedRefreshDoesNotStayLoading()
{
    photo(*m_fx, QStringLiteral("a.jpg"), 1);
    SmartAlbumVModel vm(nastest::currentLogin());
    FakeNasDisk::Fault drop;
    drop.dropConnection = true;
    drop.times = -1;
    m_fx->disk.addFault(QStringLiteral("*"), drop);
    await(vm.doRefresh());
    m_fx->disk.clearFaults();
    QVERIFY(vm.state() != RefreshState::loading);
    QVERIFY(vm.state() != RefreshState::finish);
    QVERIFY(vm.noMore());  // nothing listed
    QCOMPARE(vm.count(), 0);
    // The next pull is not ignored.
    await(vm.doRefresh());
    QCOMPARE(vm.state(), RefreshState::finish);
    QCOMPARE(vm.count(), 1);
}

void TestSmartAlbumVModel::reloadAskedWhileLoadingRunsAfterIt()
{
    photo(*m_fx, QStringLiteral("a.jpg"), 1);
    photo(*m_fx, QStringLiteral("b.jpg"), 2);
    SmartAlbumVModel vm(nastest::currentLogin());
    await(vm.doRefresh());
    QCOMPARE(vm.count(), 2);
    // The albums answer goes, the listing is held: the refresh lists the folder as it was.
    auto gate = std::make_shared<testsupport::AnswerGate>();
    m_fx->op.control().holdAnswers(kRelay, gate, 2);
    gate->release(1);
    const int sentBefore = m_fx->op.control().requestCount(kRelay);
    QCoro::Task<> running = vm.doRefresh();
    QVERIFY(m_fx->op.control().waitForRequests(sentBefore + 2, kRelay, 20000));
    QVERIFY(vm.state() == RefreshState::loading);
    // A photo deleted meanwhile, and the reload that follows the delete.
    QVERIFY(QFile::remove(m_fx->local(QStringLiteral("/智能相册/b.jpg"))));
    await(vm.doRefresh(true, SmartAlbumVModel::kActionDelete));
    gate->open();
    await(std::move(running));
    QCOMPARE(names(vm), QStringList{QStringLiteral("a.jpg")});
    QCOMPARE(vm.state(), RefreshState::finish);
}

void TestSmartAlbumVModel::largePageOnce()
{
    photo(*m_fx, QStringLiteral("a.jpg"), 1);
    SmartAlbumVModel vm(nastest::currentLogin());
    vm.setUseLargePage(true);
    await(vm.doRefresh());
    await(vm.doRefresh());
    await(vm.doRefresh(false));
    const QList<QJsonObject> asks = listings(*m_fx);
    QCOMPARE(asks.size(), 3);
    QCOMPARE(asks.at(0).value(QStringLiteral("limit")).toVariant().toLongLong(), 1000);
    QCOMPARE(asks.at(1).value(QStringLiteral("limit")).toVariant().toLongLong(), 102);
    QCOMPARE(asks.at(2).value(QStringLiteral("limit")).toVariant().toLongLong(), 100);
}

void TestSmartAlbumVModel::uploadMatch_data()
{
    QTest::addColumn<std::optional<QString>>("remoteDir");
    QTest::addColumn<bool>("selecting");
    QTest::addColumn<bool>("match");
    QTest::newRow("into the album") << std::optional<QString>(QStringLiteral("/智能相册")) << false << true;
    QTest::newRow("while selecting") << std::optional<QString>(QStringLiteral("/智能相册")) << true << false;
    QTest::newRow("into an album folder") << std::optional<QString>(QStringLiteral("/智能相册/人物")) << false << false;
    QTest::newRow("elsewhere") << std::optional<QString>(QStringLiteral("/")) << false << false;
    QTest::newRow("no folder") << std::optional<QString>() << false << false;
}

void TestSmartAlbumVModel::uploadMatch()
{
    QFETCH(std::optional<QString>, remoteDir);
    QFETCH(bool, selecting);
    QFETCH(bool, match);
    SmartAlbumVModel vm(nastest::currentLogin());
    vm.setSelectMode(selecting);
    QCOMPARE(vm.isMatch(remoteDir), match);
}

void TestSmartAlbumVModel::selection()
{
    SmartAlbumVModel vm(nastest::currentLogin());
    QVERIFY(!vm.allSelected());  // empty
    photo(*m_fx, QStringLiteral("a.jpg"), 1);
    photo(*m_fx, QStringLiteral("b.jpg"), 2);
    photo(*m_fx, QStringLiteral("c.jpg"), 3);
    await(vm.doRefresh());
    vm.setItemSelect(1, true);
    // Entering selection keeps the marks; leaving it clears them.
    vm.setSelectMode(true);
    QCOMPARE(vm.selectCount(), 1);
    vm.setAllItemSelect(true);
    QVERIFY(vm.allSelected());
    // A reload while selecting (the folder page rebuilt, an upload landed) keeps the marks.
    vm.setAllItemSelect(false);
    vm.setItemSelect(2, true);
    await(vm.doRefresh());
    QCOMPARE(vm.selectCount(), 1);
    QVERIFY(vm.getItem(2)->selected);
    vm.setSelectMode(false);
    QCOMPARE(vm.selectCount(), 0);
    QSignalSpy changed(&vm, &FileBaseVModel::changed);
    vm.removeItemWithPath(QStringLiteral("/智能相册/none.jpg"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(vm.count(), 3);
    vm.removeItemWithPath(QStringLiteral("/智能相册/b.jpg"));
    QCOMPARE(names(vm), (QStringList{"a.jpg", "c.jpg"}));
}

QTEST_MAIN(TestSmartAlbumVModel)
#include "tst_smart_album_vmodel.moc"
