// The search controller against the fake operator's NAS folder: hits and highlight spans over a
// folder of 5,000 names, the shared space's relative paths, refused and failed searches, a
// cancelled and an overtaken search, and delete, rename and move keeping the hits in step.

#include "../filelist/nas_fixture.h"
#include "tests/support/test_login.h"

#include <login/repository/area_lbs_manager.h>
#include <find_data/file_find_controller.h>
#include <find_data/find_highlight.h>
#include <vmodel/file_movement_notifier.h>

#include <QDateTime>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <climits>

namespace {

// "name|capture|file", "-" for an absent time.
FileResult hitOf(const QString &described)
{
    const QStringList parts = described.split(QLatin1Char('|'));
    FileResult r;
    r.filename = parts.value(0);
    r.filepath = QStringLiteral("/d/");
    r.filesize = QStringLiteral("1");
    if (parts.value(1) != QStringLiteral("-"))
        r.timeaxis = parts.value(1);
    if (parts.value(2) != QStringLiteral("-"))
        r.filetime = parts.value(2);
    return r;
}

// The pairwise rule the order stands in for: capture times when both have one, else file times,
// a time cut at its last "." (seconds below 13 digits); unreadable is "equal". -1: a first.
int pairwiseRule(const FileResult &a, const FileResult &b)
{
    const auto read = [](const std::optional<QString> &t) -> std::optional<qint64> {
        if (!t)
            return std::nullopt;
        bool ok = false;
        const qint64 v = t->left(t->lastIndexOf(QLatin1Char('.')) < 0 ? t->size() : t->lastIndexOf(QLatin1Char('.')))
                             .toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QString::number(v).size() < 13 ? v * 1000 : v;
    };
    const bool both = read(a.timeaxis) && read(b.timeaxis);
    const std::optional<qint64> x = both ? read(a.timeaxis) : read(a.filetime);
    const std::optional<qint64> y = both ? read(b.timeaxis) : read(b.filetime);
    if (!x || !y || *x == *y)
        return 0;
    return *x > *y ? -1 : 1;
}

// Whether the rule is a strict weak order on the hits: "before" and "equal" are both transitive.
bool ruleIsAnOrder(const QList<FileResult> &hits)
{
    for (const FileResult &a : hits)
        for (const FileResult &b : hits)
            for (const FileResult &c : hits) {
                const int ab = pairwiseRule(a, b), bc = pairwiseRule(b, c), ac = pairwiseRule(a, c);
                if (ab < 0 && bc < 0 && ac >= 0)
                    return false;
                if (ab == 0 && bc == 0 && ac != 0)
                    return false;
            }
    return true;
}

void setUser(const QStringList &features = {})
{
    AreaConfig config;
    config.featureList = features;
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("110000");
    AuthRepository::instance().setUserStatus(3);
}

QString render(const QString &name, const QString &key)
{
    QString out;
    for (const HighlightSpan &span : buildShaderText(name, findPosMatchKey(name, key)))
        out += span.highlighted ? QLatin1Char('[') + span.text + QLatin1Char(']') : span.text;
    return out;
}

QStringList names(const FileFindController &c)
{
    QStringList out;
    for (const auto &entry : c.results()) out << entry.item.filename.value_or(QString());
    return out;
}

void writeAt(NasFixture &fx, const QString &path, const QDateTime &time)
{
    fx.write(path, "x");
    QFile file(fx.local(path));
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(time, QFileDevice::FileModificationTime);
}

// The names of the big folder: five kinds, 1,000 of each, newest first by number.
QString bigName(int i)
{
    const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    switch (i % 5) {
        case 0:
            return QStringLiteral("家庭相册_") + n + QStringLiteral(".jpg");
        case 1:
            return QStringLiteral("Report ") + n + QStringLiteral(".PDF");
        case 2:
            return QStringLiteral("旅行😀") + n + QStringLiteral(".png");
        case 3:
            return QStringLiteral("50%_off#") + n + QStringLiteral(".txt");
        default:
            return QStringLiteral("notes-final ") + n + QStringLiteral(".md");
    }
}

struct FindFixture
{
    NasFixture fx;
    // The move record a session would hand the search page.
    FileMovementNotifier movement;

    FindFixture()
    {
        setUser();
        // A move's outcome stays up long enough to be read.
        movement.setTimings(60000, 0);
    }

    int findRequests()
    {
        int n = 0;
        for (const QByteArray &body : fx.bodies())
            n += QJsonDocument::fromJson(body)
                     .object()
                     .value(QStringLiteral("method"))
                     .toString()
                     .startsWith(QStringLiteral("capacity.nas.cloud.volume.find"));
        return n;
    }

    // The NAS requests sent, in order.
    QList<QJsonObject> sent()
    {
        QList<QJsonObject> out;
        for (const QByteArray &body : fx.bodies()) out << QJsonDocument::fromJson(body).object();
        return out;
    }

    int checkRequests() { return int(fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.file.dir.exist"))); }

    // The folders listed, in order.
    QStringList listed()
    {
        QStringList out;
        for (const QJsonObject &request : sent()) {
            if (request.value(QStringLiteral("method")).toString() == QStringLiteral("capacity.nas.cloud.file.list"))
                out << request.value(QStringLiteral("data")).toObject().value(QStringLiteral("directory")).toString();
        }
        return out;
    }

    static void search(FileFindController &c, const QString &key)
    {
        c.setKey(key);
        QCoro::waitFor(c.doSearch());
    }
};

}  // namespace

class TestFileFindController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hitsAndSpansOverFiveThousandNames_data();
    void hitsAndSpansOverFiveThousandNames();
    void sharedSpacePaths();
    void emptyKeyword();
    void failures_data();
    void failures();
    void cancelWhileLoading();
    void folderHits_data();
    void folderHits();
    void hangingListingsEndAtTheDeadline();
    void overtakenSearchIsDropped();
    void deleteRenameMoveInStep();
    void sharedSpaceMoves();
    void selection();
    void hitOrder_data();
    void hitOrder();

private:
    std::unique_ptr<FindFixture> m_big;
};

void TestFileFindController::initTestCase()
{
    // One folder of 5,000 names for the table, spread over three folders, newest first by number.
    m_big = std::make_unique<FindFixture>();
    const QDateTime base = QDateTime::currentDateTime().addDays(-2);
    for (int i = 0; i < 5000; ++i) {
        const QString folder = i % 3 == 0 ? QStringLiteral("/搜索") : QStringLiteral("/搜索/子 %1").arg(i % 3);
        writeAt(m_big->fx, folder + QLatin1Char('/') + bigName(i), base.addSecs(-i));
    }
    writeAt(m_big->fx, QStringLiteral("/搜索/report.pdf"), base.addDays(-10));
    writeAt(m_big->fx, QStringLiteral("/搜索/半成品 相册.jpg.crash"), base);
}

void TestFileFindController::hitsAndSpansOverFiveThousandNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("hits");
    QTest::addColumn<QString>("first");  // the newest hit, its matches in brackets
    // The NAS matches without regard to case and answers the first 100 hits by path; the highlight
    // is exact. Of the first 100 for "相册" one is the unfinished upload, which is never listed.
    QTest::newRow("chinese") << "相册" << 99 << "家庭[相册]_0010.jpg";
    QTest::newRow("lower case against mixed case") << "report" << 100 << "Report 0006.PDF";
    QTest::newRow("exact case with a space") << "Report 0001" << 1 << "[Report 0001].PDF";
    QTest::newRow("lower case name") << "report.pdf" << 1 << "[report.pdf]";
    QTest::newRow("emoji") << "😀0002" << 1 << "旅行[😀0002].png";
    QTest::newRow("percent and hash") << "%_off#0003" << 1 << "50[%_off#0003].txt";
    QTest::newRow("space") << "final 0004" << 1 << "notes-[final 0004].md";
    QTest::newRow("unfinished upload never listed") << ".crash" << 0 << "";
    QTest::newRow("nothing") << "zzz" << 0 << "";
}

void TestFileFindController::hitsAndSpansOverFiveThousandNames()
{
    QFETCH(QString, key);
    QFETCH(int, hits);
    QFETCH(QString, first);
    FileFindController c(QStringLiteral("/搜索"), nastest::currentLogin());
    FindFixture::search(c, key);
    QCOMPARE(c.state(), hits ? FindState::success : FindState::empty);
    QCOMPARE(c.count(), hits);
    if (!hits)
        return;
    const QString newest = c.results().first().item.filename.value_or(QString());
    QCOMPARE(render(newest, key), first);
    qInfo().noquote() << QStringLiteral("| %1 | %2 | %3 |").arg(key).arg(c.count()).arg(render(newest, key));
    // Newest first, and every hit lies below the folder searched.
    QList<FileResult> shown;
    for (const auto &entry : c.results()) shown << entry.item;
    QList<FileResult> sorted = shown;
    FileResult::sortNewestFirst(sorted);
    QVERIFY(sorted == shown);
    for (const auto &entry : c.results())
        QVERIFY(entry.item.intactFilePath().value_or(QString()).startsWith(QStringLiteral("/搜索/")));
}

void TestFileFindController::sharedSpacePaths()
{
    FindFixture f;
    f.fx.write(QStringLiteral("/homeshare/家庭相册/海边.jpg"), "1");
    f.fx.write(QStringLiteral("/家庭相册/海边 2.jpg"), "2");
    FileFindController c(QStringLiteral("/homeshare/家庭相册"), nastest::currentLogin());
    QVERIFY(c.isUnderHomeShare());
    FindFixture::search(c, QStringLiteral("海边"));
    QCOMPARE(c.count(), 1);
    QCOMPARE(c.results().first().item.intactFilePath(),
             std::optional<QString>(QStringLiteral("/homeshare/家庭相册/海边.jpg")));
    // The search asks relative to the shared space; the hit's folder is listed by its full path.
    QTRY_VERIFY(!c.learningKinds());
    const QList<QJsonObject> sent = f.sent();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).value(QStringLiteral("method")).toString(),
             QStringLiteral("capacity.nas.cloud.volume.find.homeshare"));
    QCOMPARE(sent.at(0).value(QStringLiteral("data")).toObject(),
             (QJsonObject{{QStringLiteral("directory"), QStringLiteral("/家庭相册")},
                          {QStringLiteral("key"), QStringLiteral("海边")},
                          {QStringLiteral("limit"), QStringLiteral("100")}}));
    QCOMPARE(sent.at(1).value(QStringLiteral("method")).toString(), QStringLiteral("capacity.nas.cloud.file.list"));
    QCOMPARE(sent.at(1).value(QStringLiteral("data")).toObject().value(QStringLiteral("directory")).toString(),
             QStringLiteral("/homeshare/家庭相册"));
}

void TestFileFindController::emptyKeyword()
{
    FindFixture f;
    f.fx.write(QStringLiteral("/d/a.txt"), "1");
    FileFindController c(QStringLiteral("/d"), nastest::currentLogin());
    FindFixture::search(c, QStringLiteral("a"));
    QCOMPARE(c.count(), 1);
    QSignalSpy toasts(&c, &FileFindController::toast);
    const int before = f.findRequests();
    FindFixture::search(c, QString());
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("搜索关键字不能为空"));
    QCOMPARE(f.findRequests(), before);
    QCOMPARE(c.state(), FindState::success);
    QCOMPARE(c.count(), 1);
    // A reload after an opened page closed searches even without a keyword.
    QCoro::waitFor(c.doSearch(true));
    QCOMPARE(f.findRequests(), before + 1);
    QCOMPARE(c.state(), FindState::success);
}

void TestFileFindController::failures_data()
{
    QTest::addColumn<QString>("nasCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<FindState>("state");
    QTest::addColumn<int>("code");
    QTest::newRow("illegal keyword") << "12051"
                                     << "关键字非法" << FindState::error << 12051;
    QTest::newRow("time-out") << "-5"
                              << "timeout" << FindState::timeout << -5;
    QTest::newRow("offline") << "-6"
                             << "offline" << FindState::timeout << -6;
    QTest::newRow("not a number") << "E_FAIL"
                                  << "Unknown" << FindState::error << INT_MIN;
}

void TestFileFindController::failures()
{
    QFETCH(QString, nasCode);
    QFETCH(QString, message);
    QFETCH(FindState, state);
    QFETCH(int, code);
    FindFixture f;
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"), {nasCode, message});
    FileFindController c(QStringLiteral("/"), nastest::currentLogin());
    QSignalSpy errors(&c, &FileFindController::responseError);
    FindFixture::search(c, QStringLiteral("a"));
    QCOMPARE(c.state(), state);
    QCOMPARE(errors.size(), 1);
    const auto error = errors.first().first().value<ResponseError>();
    QCOMPARE(error.code, code == INT_MIN ? std::nullopt : std::optional<int>(code));
    QCOMPARE(error.message, std::optional<QString>(message));
    // The same failure again tells the page again.
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"), {nasCode, message});
    FindFixture::search(c, QStringLiteral("a"));
    QCOMPARE(errors.size(), 2);
}

void TestFileFindController::cancelWhileLoading()
{
    FindFixture f;
    f.fx.write(QStringLiteral("/d/a.txt"), "1");
    testsupport::FakeNasDisk::Fault hang;
    hang.hang = true;
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"), hang);
    FileFindController c(QStringLiteral("/d"), nastest::currentLogin());
    QSignalSpy toasts(&c, &FileFindController::toast);
    c.cancelCurrentRequest();  // nothing runs: nothing to cancel
    c.setKey(QStringLiteral("a"));
    bool done = false;
    auto running = c.doSearch().then([&done] { done = true; });
    QCOMPARE(c.state(), FindState::loading);
    // Cancelled once the NAS holds the search (it took the hanging answer), not before it was sent.
    QTRY_VERIFY_WITH_TIMEOUT(f.fx.disk.methodLog().contains(QStringLiteral("capacity.nas.cloud.volume.find")), 60000);
    c.cancelCurrentRequest();
    QTRY_VERIFY(done);
    QCOMPARE(c.state(), FindState::cancel);
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first().first().toString(), QStringLiteral("用户取消了搜索操作"));
    // The held answer never comes; a new search goes out and finds.
    FindFixture::search(c, QStringLiteral("a"));
    QCOMPARE(c.state(), FindState::success);
    QCOMPARE(names(c), QStringList{QStringLiteral("a.txt")});
}

// Hits of three folders: a folder and a file of the same size side by side, a hit inside that
// folder (so the folder is known without asking) and a folder deeper down. The hits are shown as
// the search answers; each distinct parent is listed once, and the rows whose kind the listings
// tell are announced exactly. A listing that fails leaves its hits unknown, and each is then asked
// about alone.
void TestFileFindController::folderHits_data()
{
    QTest::addColumn<QString>("listCode");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<bool>("listed");
    QTest::newRow("answered") << QString() << false << true;
    QTest::newRow("refused") << QStringLiteral("12050") << false << false;
    QTest::newRow("time-out") << QStringLiteral("-5") << false << false;
    QTest::newRow("offline") << QStringLiteral("-6") << false << false;
    QTest::newRow("connection dropped") << QString() << true << false;
}

void TestFileFindController::folderHits()
{
    QFETCH(QString, listCode);
    QFETCH(bool, dropped);
    QFETCH(bool, listed);
    FindFixture f;
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    QDir().mkpath(f.fx.local(QStringLiteral("/d/旅行 2024")));
    QDir().mkpath(f.fx.local(QStringLiteral("/d/sub/旅行 相册")));
    const qint64 folderSize = QFileInfo(f.fx.local(QStringLiteral("/d/旅行 2024"))).size();
    f.fx.write(QStringLiteral("/d/旅行 2024.bin"), QByteArray(folderSize, 'x'));
    writeAt(f.fx, QStringLiteral("/d/旅行 2024/旅行 1.jpg"), base);
    writeAt(f.fx, QStringLiteral("/d/sub/旅行 2.txt"), base.addSecs(-1));
    if (!listCode.isEmpty() || dropped) {
        testsupport::FakeNasDisk::Fault fault;
        fault.errorCode = listCode;
        fault.dropConnection = dropped;
        fault.times = -1;
        f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.list"), fault);
    }
    FileFindController c(QStringLiteral("/d"), nastest::currentLogin());
    QSignalSpy kinds(&c, &FileFindController::kindsChanged);
    QSignalSpy learned(&c, &FileFindController::kindsLearned);
    FindFixture::search(c, QStringLiteral("旅行"));
    // Shown at once: only the folder that holds a hit is known yet.
    QCOMPARE(c.state(), FindState::success);
    QCOMPARE(c.count(), 5);
    QVERIFY(c.learningKinds());
    const auto folders = [&c] {
        QStringList out;
        for (const auto &entry : c.results())
            if (entry.item.isFolder)
                out << entry.item.filename.value_or(QString());
        out.sort();
        return out;
    };
    QCOMPARE(folders(), QStringList{QStringLiteral("旅行 2024")});
    QVERIFY(learned.wait(20000));
    QVERIFY(!c.learningKinds());
    QStringList expected{QStringLiteral("旅行 2024"), QStringLiteral("旅行 相册")};
    expected.sort();
    QCOMPARE(folders(), expected);
    // One listing per parent that holds a hit of unknown kind; a check per hit only for the hits
    // the listings could not tell (all but the folder known from the hit inside it).
    QCOMPARE(f.findRequests(), 1);
    QCOMPARE(f.checkRequests(), listed ? 0 : 4);
    QStringList parents = f.listed();
    parents.sort();
    QCOMPARE(parents, (QStringList{QStringLiteral("/d"), QStringLiteral("/d/sub"), QStringLiteral("/d/旅行 2024")}));
    // Exactly the rows that changed kind were announced.
    QSet<int> announced;
    for (const QList<QVariant> &range : kinds)
        for (int row = range.at(0).toInt(); row <= range.at(1).toInt(); ++row) announced << row;
    QSet<int> changedRows;
    for (int row = 0; row < c.count(); ++row)
        if (c.results().at(row).item.filename == QStringLiteral("旅行 相册"))
            changedRows << row;
    QCOMPARE(announced, changedRows);
    for (const auto &entry : c.results()) {
        const NasFile file = entry.item.toNasFile();
        QCOMPARE(file.isFile, std::optional<bool>(!entry.item.isFolder));
        // A folder shows no size.
        QCOMPARE(file.formatSize().has_value(), !entry.item.isFolder);
    }
}

// Listings that never answer: the hits are shown, at most a few listings go out at once, and the
// kinds are settled at the deadline with the rows left files; a new search is not held either.
void TestFileFindController::hangingListingsEndAtTheDeadline()
{
    FindFixture f;
    for (int i = 0; i < 8; ++i) f.fx.write(QStringLiteral("/d/相册 %1/相册.jpg").arg(i), "1");
    testsupport::FakeNasDisk::Fault hang;
    hang.hang = true;
    hang.times = -1;
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.file.list"), hang);
    FileFindController c(QStringLiteral("/d"), nastest::currentLogin());
    c.setKindTimeoutMs(300);
    QSignalSpy learned(&c, &FileFindController::kindsLearned);
    QSignalSpy kinds(&c, &FileFindController::kindsChanged);
    FindFixture::search(c, QStringLiteral("相册"));
    QCOMPARE(c.state(), FindState::success);
    QCOMPARE(c.count(), 16);
    QVERIFY(c.learningKinds());
    QTRY_COMPARE_WITH_TIMEOUT(f.listed().size(), FileFindController::kKindListings, 20000);
    QVERIFY(learned.wait(20000));
    QCOMPARE(learned.size(), 1);
    QVERIFY(!c.learningKinds());
    QVERIFY(kinds.isEmpty());
    QCOMPARE(f.listed().size(), FileFindController::kKindListings);
    // The folders known from the hits inside them are folders all the same.
    for (const auto &entry : c.results())
        QCOMPARE(entry.item.isFolder, !entry.item.filename->endsWith(QStringLiteral(".jpg")));
}

void TestFileFindController::overtakenSearchIsDropped()
{
    FindFixture f;
    f.fx.write(QStringLiteral("/d/slow.txt"), "1");
    f.fx.write(QStringLiteral("/d/fast.txt"), "2");
    testsupport::FakeNasDisk::Fault slow;
    slow.delayMs = 1500;
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"), slow);
    FileFindController c(QStringLiteral("/d"), nastest::currentLogin());
    QSignalSpy toasts(&c, &FileFindController::toast);
    QSignalSpy states(&c, &FileFindController::stateChanged);
    bool firstDone = false;
    c.setKey(QStringLiteral("slow"));
    auto running = c.doSearch().then([&firstDone] { firstDone = true; });
    QVERIFY(f.fx.op.control().waitForRequests(1, {}, 5000));
    FindFixture::search(c, QStringLiteral("fast"));
    QCOMPARE(names(c), QStringList{QStringLiteral("fast.txt")});
    QTRY_VERIFY_WITH_TIMEOUT(firstDone, 20000);
    // The first search's end changed nothing: no hits of its own, no cancel state, no toast.
    QCOMPARE(names(c), QStringList{QStringLiteral("fast.txt")});
    QCOMPARE(c.state(), FindState::success);
    QVERIFY(toasts.isEmpty());
    for (const auto &args : states) QVERIFY(args.first().value<FindState>() != FindState::cancel);
}

void TestFileFindController::deleteRenameMoveInStep()
{
    FindFixture f;
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    writeAt(f.fx, QStringLiteral("/d/海 1.jpg"), base);
    writeAt(f.fx, QStringLiteral("/d/sub/海 2.jpg"), base.addSecs(-1));
    writeAt(f.fx, QStringLiteral("/d/海 3.jpg"), base.addSecs(-2));
    QDir().mkpath(f.fx.local(QStringLiteral("/other")));
    FileFindController c(QStringLiteral("/d"), nastest::currentLogin(), &f.movement);
    c.setMovePausesMs(0, 0);
    FindFixture::search(c, QStringLiteral("海"));
    QCOMPARE(names(c),
             (QStringList{QStringLiteral("海 1.jpg"), QStringLiteral("海 2.jpg"), QStringLiteral("海 3.jpg")}));

    // Delete: the deleted hit goes at once, the state stays.
    const BatchOpResult deleted = QCoro::waitFor(c.batchDeleteFiles({*c.getItem(0)}));
    QVERIFY(deleted.success());
    QCOMPARE(names(c), (QStringList{QStringLiteral("海 2.jpg"), QStringLiteral("海 3.jpg")}));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/d/海 1.jpg"))));

    // Rename: done on the NAS, the search runs again; a typed path is refused and touches nothing.
    QSignalSpy states(&c, &FileFindController::stateChanged);
    const NasResult renamed = QCoro::waitFor(c.renameFileName(c.getItem(0)->item, QStringLiteral("海 二.jpg")));
    QCOMPARE(renamed.code, QStringLiteral("0"));
    QTRY_VERIFY(states.size() >= 2 && c.state() == FindState::success);
    QVERIFY(names(c).contains(QStringLiteral("海 二.jpg")));
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/d/sub/海 二.jpg"))));
    const NasResult refused = QCoro::waitFor(c.renameFileName(c.getItem(0)->item, QStringLiteral("../海.jpg")));
    QCOMPARE(refused.code, FileBaseVModel::kNameRefused);
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/d/sub/海 二.jpg"))));

    // Move out of the folder searched: the hit stays, shown in its new folder.
    const int moved = names(c).indexOf(QStringLiteral("海 3.jpg"));
    QVERIFY(QCoro::waitFor(c.batchMoveFiles({c.getItem(moved)->item}, QStringLiteral("/other"))));
    QCOMPARE(c.results().at(moved).item.intactFilePath(), std::optional<QString>(QStringLiteral("/other/海 3.jpg")));
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/other/海 3.jpg"))));
    QCOMPARE(f.movement.status(), 2);

    // A move that fails leaves the hit and ends with the none-moved outcome.
    NasFile gone = c.getItem(moved)->item;
    gone.name = QStringLiteral("不存在.jpg");
    QVERIFY(QCoro::waitFor(c.batchMoveFiles({gone}, QStringLiteral("/d"))));
    QCOMPARE(f.movement.status(), 3);
    QCOMPARE(c.count(), 2);
}

void TestFileFindController::sharedSpaceMoves()
{
    FindFixture f;
    f.fx.write(QStringLiteral("/homeshare/a/树 1.jpg"), "1");
    f.fx.write(QStringLiteral("/homeshare/a/树 2.jpg"), "2");
    QDir().mkpath(f.fx.local(QStringLiteral("/homeshare/b")));
    QDir().mkpath(f.fx.local(QStringLiteral("/mine")));
    FileFindController c(QStringLiteral("/homeshare"), nastest::currentLogin(), &f.movement);
    c.setMovePausesMs(0, 0);
    FindFixture::search(c, QStringLiteral("树"));
    QCOMPARE(c.count(), 2);
    const NasFile first = c.getItem(0)->item;
    const NasFile second = c.getItem(1)->item;
    // Within the shared space the hit shows its new folder; out of it the hit goes.
    QVERIFY(QCoro::waitFor(c.batchMoveFiles({first}, QStringLiteral("/homeshare/b"))));
    QCOMPARE(c.results().at(0).item.intactFilePath(),
             std::optional<QString>(QStringLiteral("/homeshare/b/") + first.name.value_or(QString())));
    QVERIFY(QCoro::waitFor(c.batchMoveFiles({second}, QStringLiteral("/mine"))));
    QCOMPARE(c.count(), 1);
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/mine/") + second.name.value_or(QString()))));
}

void TestFileFindController::selection()
{
    FindFixture f;
    f.fx.write(QStringLiteral("/d/a1.txt"), "1");
    f.fx.write(QStringLiteral("/d/a2.txt"), "2");
    FileFindController c(QStringLiteral("/d"), nastest::currentLogin());
    QVERIFY(c.allSelected());  // empty
    FindFixture::search(c, QStringLiteral("a"));
    QVERIFY(!c.getItem(-1) && !c.getItem(2) && c.getItem(1));
    QSignalSpy changed(&c, &FileBaseVModel::changed);
    c.setSelectMode(true);
    c.setItemSelect(1, true);
    c.setItemSelect(1, true);  // no change, no signal
    QCOMPARE(changed.size(), 2);
    QCOMPARE(c.selectCount(), 1);
    QCOMPARE(c.fileItems().at(1).selected, true);
    c.setAllItemSelect(true);
    QVERIFY(c.allSelected());
    c.setSelectMode(false);
    QCOMPARE(c.selectCount(), 0);
    changed.clear();
    c.setSelectMode(false);
    QCOMPARE(changed.size(), 0);
}

QTEST_GUILESS_MAIN(TestFileFindController)
void TestFileFindController::hitOrder_data()
{
    QTest::addColumn<QStringList>("hits");  // "name|capture|file"
    QTest::addColumn<QStringList>("order");
    QTest::newRow("capture times, file times the other way")
        << QStringList{"b|200|900", "a|300|1", "c|100|500"} << QStringList{"a", "b", "c"};
    QTest::newRow("file times only") << QStringList{"a|-|3", "b|-|9", "c|-|1"} << QStringList{"b", "a", "c"};
    QTest::newRow("one capture time: by file times") << QStringList{"n|-|5", "s|1|9"} << QStringList{"s", "n"};
    QTest::newRow("both kinds, rule consistent")
        << QStringList{"n2|-|10", "s2|30|20", "n1|-|35", "s1|50|40"} << QStringList{"s1", "n1", "s2", "n2"};
    // The rule goes round here (n before s, s before t, t before n); the merge decides.
    QTest::newRow("rule in a circle") << QStringList{"t|1|9", "n|-|3", "s|5|1"} << QStringList{"n", "s", "t"};
    QTest::newRow("no readable time last, by name")
        << QStringList{"yy|-|-", "x|-|abc", "a|-|2"} << QStringList{"a", "x", "yy"};
    QTest::newRow("milliseconds and fractions")
        << QStringList{"ms|1700000000000|-", "s|1700000001.9|-", "t|-|1700000000.5"} << QStringList{"s", "ms", "t"};
    QTest::newRow("equal times by name") << QStringList{"bb|-|7", "a|-|7", "c|-|7"} << QStringList{"a", "c", "bb"};
}

void TestFileFindController::hitOrder()
{
    QFETCH(QStringList, hits);
    QFETCH(QStringList, order);
    QList<FileResult> input;
    for (const QString &h : hits) input << hitOf(h);
    // One order whatever order the hits come in: every arrangement sorts alike.
    std::sort(input.begin(), input.end(), [](const FileResult &a, const FileResult &b) {
        return a.filename.value_or(QString()) < b.filename.value_or(QString());
    });
    std::optional<QList<FileResult>> first;
    do {
        const QList<FileResult> sorted = FileFindController::listedHits(input, false);
        if (!first)
            first = sorted;
        QVERIFY(sorted == *first);
    } while (std::next_permutation(input.begin(), input.end(), [](const FileResult &a, const FileResult &b) {
        return a.filename.value_or(QString()) < b.filename.value_or(QString());
    }));
    QStringList names;
    for (const FileResult &r : *first) names << r.filename.value_or(QString());
    QCOMPARE(names, order);
    // Where the pairwise rule is an order, this is it: no pair the rule puts one way comes the other.
    if (ruleIsAnOrder(*first)) {
        for (int i = 0; i < first->size(); ++i)
            for (int j = i + 1; j < first->size(); ++j)
                QVERIFY2(pairwiseRule(first->at(i), first->at(j)) <= 0,
                         qPrintable(names.at(i) + QStringLiteral(" before ") + names.at(j)));
    }
}

#include "tst_file_find_controller.moc"
