// The picture timeline and the colouring picker against the fake operator's NAS folder: 2,000
// photos across three years paged to the end, the day groups, what is left out, the full first
// page with nothing to show, failures, the kept selection and the deletion of a selection.

#include "../filelist/nas_fixture.h"
#include "tests/support/test_login.h"

#include <login/repository/area_lbs_manager.h>
#include <picture_data/ai_shade/ai_shade_photo_list_controller.h>
#include <picture_data/internal/my_picture/picture_timeline.h>
#include <picture_data/my_picture/my_picture_controller.h>
#include <protocol/internal/http/file_base_proto.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

namespace {

using testsupport::FakeNasDisk;

// The area config, area number and user status are set on process-wide instances, so a value left
// behind by one test would reach the next. It is therefore called again from init() before each
// test function and each data row, not just once at the start.
void signIn()
{
    AreaConfig config;
    config.featureList = {QStringLiteral("my_picture"), QStringLiteral("ai_shade")};
    AreaLbsManager::instance().config = config;
    AreaLbsManager::instance().areaNo = QStringLiteral("110000");
    AuthRepository::instance().setUserStatus(3);
}

// The time has to be set after the write, because writing the file stamps it with the current
// time. ReadWrite is used because setFileTime() needs an open file and, unlike a plain WriteOnly,
// this mode doesn't truncate the content.
void writeAt(NasFixture &fx, const QString &path, const QDateTime &time)
{
    fx.write(path, "jpg");
    QFile file(fx.local(path));
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(time, QFileDevice::FileModificationTime);
}

// The photos' times: one every 13 hours back from a fixed noon, so days hold one or two photos
// and the set spans three years and every month.
QDateTime photoTime(int i)
{
    // With i = 1 this is 23:00 on 29 November 2026 and with i = 2 it is 10:00 on that same day, so
    // the two share a group. The largest index used, 1999, goes back 25,987 hours, to 13 December
    // 2023.
    return QDateTime(QDate(2026, 11, 30), QTime(12, 0)).addSecs(-qint64(i) * 13 * 3600);
}

// Folder and name are joined without a separator, so the folder text must end in a slash. A
// missing part counts as empty text. The result serves as the identity of a photo when looking for
// duplicates and for deleted files.
QString pathOf(const FileResult &file)
{
    return file.filepath.value_or(QString()) + file.filename.value_or(QString());
}

// Loads the first page, then asks for following ones until the controller reports the end. The
// guard stops after 100 further pages, so a controller that never reaches its end fails the checks
// that follow instead of hanging the run.
void loadAll(MyPictureController &c)
{
    await(c.doRefresh());
    for (int guard = 0; !c.nomore() && guard < 100; ++guard) await(c.doRefresh(false));
}

// One found photo as the type search answers it.
QJsonObject hit(const QString &folder, const QString &name, qint64 seconds)
{
    // Numbers travel as text in this answer, and the same moment is given for both time fields.
    // The size of 3 matches the three bytes that writeAt() stores.
    return QJsonObject{{QStringLiteral("filepath"), folder},
                       {QStringLiteral("filename"), name},
                       {QStringLiteral("filesize"), QStringLiteral("3")},
                       {QStringLiteral("filetime"), QString::number(seconds)},
                       {QStringLiteral("timeaxis"), QString::number(seconds)}};
}

FakeNasDisk::Fault answerOnce(const QJsonArray &hits)
{
    // The fault carries a well-formed success answer, not an error: it replaces what the fake NAS
    // would have found itself. Later searches are answered from the real folder again, which the
    // tests use to follow a scripted page with a genuine one.
    FakeNasDisk::Fault fault;
    fault.rawBody = FakeNasDisk::envelope(QStringLiteral("0"), QStringLiteral("success"), hits);
    return fault;
}

int typeSearches(NasFixture &fx)
{
    // Counts over the whole method log of the given NAS. A test on the shared m_big must therefore
    // either run before other searches or take the difference between two counts.
    int n = 0;
    for (const QString &method : fx.disk.methodLog())
        n += method == QStringLiteral("capacity.nas.cloud_account_findtype");
    return n;
}

const QString kFindType = QStringLiteral("capacity.nas.cloud_account_findtype");

}  // namespace

// The 2,000-photo folder is built once and shared, so the tests that use it only read from it.
// Tests that delete files or need a particular set of photos create a NasFixture of their own. Qt
// Test runs the slots in the order they are declared, and the first one relies on that for its
// count of searches.
class TestMyPictureController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init()
    {
        signIn();
        // Suites of their own sign out when they end: the big folder's sign-in comes back.
        AuthRepository::instance().setAuthInfo(
            AuthInfo::fromJson(QJsonDocument::fromJson(m_big->op.authInfoJson()).toVariant().toMap()).value);
    }
    void cleanup() { m_login.restart(); }
    void timelineOfTwoThousandPhotos();
    void timelineOrderOfPages_data();
    void timelineOrderOfPages();
    void timelineAcrossClockChanges();
    void timeTexts_data();
    void timeTexts();
    void fullFirstPageWithNothingToShow_data();
    void fullFirstPageWithNothingToShow();
    void failures_data();
    void failures();
    void restoringReloadKeepsFirstPageSelection();
    void deletesTheSelection();
    void selectionRules();
    void pickerMergesLaterPagesNewestFirst();
    void nextPageWhileOneRunsAsksOnce_data();
    void nextPageWhileOneRunsAsksOnce();

private:
    // Filled in initTestCase(), which Qt Test runs before the first init(); init() dereferences it
    // without a check. Members are destroyed in reverse order, so m_login goes before the folder
    // it was used with.
    std::unique_ptr<NasFixture> m_big;
    nastest::TestLogin m_login;
};

void TestMyPictureController::initTestCase()
{
    // No case here waits out a real idle time-out ("time-out" is the NAS's own code): a search
    // over the 2,000 photos can keep the fake NAS silent longer than that on a busy machine, and
    // the page would be asked for again.
    FileBaseProto::setDefaultReceiveTimeoutMs(0);
    m_big = std::make_unique<NasFixture>();
    signIn();
    for (int i = 0; i < 2000; ++i) {
        // The local date of the photo picks its folder, for example /照片/2026/11月 for i = 0. The
        // index, padded to four digits, keeps the file names unique.
        const QDateTime time = photoTime(i);
        const QString folder = QStringLiteral("/照片/%1/%2月").arg(time.date().year()).arg(time.date().month());
        writeAt(*m_big, folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), time);
    }
    // A smart-album copy is left out; a photo placed directly in the album root stays.
    writeAt(*m_big, QStringLiteral("/智能相册/人物/copy.jpg"), photoTime(5));
    // It has the same time as IMG_0007.jpg, so the big timeline also holds a pair that must be
    // ordered by name.
    writeAt(*m_big, QStringLiteral("/智能相册/direct.png"), photoTime(7));
    // A text file is no image and must not be found by the search, which leaves 2,000 + 2 = 2,002
    // images.
    writeAt(*m_big, QStringLiteral("/文档/notes.txt"), photoTime(3));
}

// This has to stay the first test that searches m_big, since it compares the complete count of
// searches with 21. The 2,002 images fill twenty pages of 100 and leave two for the last; that
// short page ends the paging without a further request.
void TestMyPictureController::timelineOfTwoThousandPhotos()
{
    MyPictureController c(nastest::currentLogin());
    QSignalSpy updates(&c, &MyPictureController::updated);
    loadAll(c);
    QCOMPARE(c.state(), RefreshState::finish);
    QVERIFY(c.nomore());
    // 2,002 images on the NAS: 21 pages, each asked once.
    QCOMPARE(typeSearches(*m_big), 21);
    QCOMPARE(c.pageNum(), 21);
    QCOMPARE(c.rows()->rowCount(), c.count());
    QVERIFY(updates.count() >= 21);

    QSet<QString> seen;
    QSet<QDate> days;
    // Starting from the largest value lets the first group pass the comparison. As the comparison
    // is strict, it proves both the falling order and that no day appears as two groups.
    qint64 previousDay = std::numeric_limits<qint64>::max();
    for (int g = 0; g < c.count(); ++g) {
        const PictureItem *group = c.at(g);
        QVERIFY(group);
        QVERIFY2(group->beginOfDay < previousDay, "groups newest day first, one per day");
        previousDay = group->beginOfDay;
        QVERIFY(!group->files.isEmpty());
        for (int p = 0; p < group->files.size(); ++p) {
            const FileResult &file = *group->files.at(p).item;
            QCOMPARE(file.beginOfDay(), std::optional<qint64>(group->beginOfDay));
            // Comparing neighbours is enough to prove the order of the whole group. A result below
            // zero means the earlier entry belongs in front, and a strict one also rules out two
            // equal entries side by side.
            if (p > 0)
                QVERIFY(group->files.at(p - 1).item->compareTo(file) < 0);
            // The set spans the groups, so a photo that two pages both delivered would be caught
            // here even if it had landed under different days.
            QVERIFY2(!seen.contains(pathOf(file)), qPrintable(pathOf(file)));
            seen.insert(pathOf(file));
            QVERIFY(!pathOf(file).startsWith(QStringLiteral("/智能相册/人物/")));
        }
        // beginOfDay is in milliseconds and is turned back into a date in local time, the same
        // zone photoTime() works in.
        days.insert(QDateTime::fromMSecsSinceEpoch(group->beginOfDay).date());
    }
    // The 2,002 images found, less the one copy below the smart album's 人物 folder.
    QCOMPARE(seen.size(), 2001);
    QVERIFY(seen.contains(QStringLiteral("/智能相册/direct.png")));
    // Every month of the three years is there.
    QSet<int> months;
    // Year times twelve plus month gives each month its own number: December 2025 is 24312 and
    // January 2026 is 24313.
    for (const QDate &d : days) months.insert(d.year() * 12 + d.month());
    // The photos run from December 2023 to November 2026, which is 36 months, so the bound leaves
    // a margin of two.
    QVERIFY(months.size() >= 34);
    QCOMPARE(c.at(0)->dateFormat(), QStringLiteral("2026年11月30日 周一"));
    // An index outside the list, on either side, gives null and not a crash, so callers can test
    // the pointer.
    QVERIFY(!c.at(-1));
    QVERIFY(!c.at(c.count()));

    // Past the end: an empty page changes nothing and ends the paging.
    const int groups = c.count();
    await(c.doRefresh(false));
    QCOMPARE(c.count(), groups);
    QVERIFY(c.nomore());
    QCOMPARE(c.state(), RefreshState::finish);
}

// Pages of "name@time" photos (time: seconds or ms text, "-" for none) give this display order.
void TestMyPictureController::timelineOrderOfPages_data()
{
    // A row is a list of pages, each a list of photo texts, and the order is the flat list of
    // names expected across the day groups from top to bottom.
    QTest::addColumn<QList<QStringList>>("pages");
    QTest::addColumn<QStringList>("order");
    // Noon in local time leaves twelve hours on both sides, so the small offsets below stay within
    // the day and 86400 moves to the next one.
    const qint64 noon = QDateTime(QDate(2024, 5, 1), QTime(12, 0)).toSecsSinceEpoch();
    const auto at = [noon](const QString &name, qint64 offset) {
        return name + QLatin1Char('@') + QString::number(noon + offset);
    };
    QTest::newRow("equal times by name") << QList<QStringList>{{at("b.jpg", 0), at("a.jpg", 0)}}
                                         << QStringList{"a.jpg", "b.jpg"};
    QTest::newRow("equal time on a later page")
        << QList<QStringList>{{at("c.jpg", 0)}, {at("a.jpg", 0)}} << QStringList{"a.jpg", "c.jpg"};
    QTest::newRow("newer photo on a later page")
        << QList<QStringList>{{at("old.jpg", -60)}, {at("new.jpg", 60)}} << QStringList{"new.jpg", "old.jpg"};
    // The later page adds to both days that the first page opened. Within the newer day d2 is an
    // hour after d1, and within the older one e0 is a minute after d0, so each photo has to be
    // placed in front of an existing entry.
    QTest::newRow("days back and forth") << QList<QStringList>{{at("d1.jpg", 86400), at("d0.jpg", 0)},
                                                               {at("d2.jpg", 86400 + 3600), at("e0.jpg", 60)}}
                                         << QStringList{"d2.jpg", "d1.jpg", "e0.jpg", "d0.jpg"};
    // The first time is in seconds with a fraction, which is dropped; the second is one second
    // later, written as 13 digits of milliseconds. Only if both are brought to the same unit does
    // ms.jpg come first on the same day.
    QTest::newRow("seconds and ms") << QList<QStringList>{{at("s.jpg", 0) + QStringLiteral(".5"),
                                                           QStringLiteral("ms.jpg@") +
                                                               QString::number((noon + 1) * 1000)}}
                                    << QStringList{"ms.jpg", "s.jpg"};
    QTest::newRow("unparsable and missing times left out")
        << QList<QStringList>{{at("ok.jpg", 0), QStringLiteral("bad.jpg@abc"), QStringLiteral("none.jpg@-")}}
        << QStringList{"ok.jpg"};
}

void TestMyPictureController::timelineOrderOfPages()
{
    QFETCH(QList<QStringList>, pages);
    QFETCH(QStringList, order);
    // The timeline is used directly, without controller or NAS, so the rows can give times that a
    // real file could not have.
    PictureTimeline timeline;
    for (const QStringList &page : pages) {
        QList<FileResult> files;
        for (const QString &photo : page) {
            FileResult f;
            f.filepath = QStringLiteral("/照片/");
            f.filename = photo.section(QLatin1Char('@'), 0, 0);
            f.filesize = QStringLiteral("3");
            const QString time = photo.section(QLatin1Char('@'), 1);
            // For a dash the field stays unset, which is a different case from text that can't be
            // read as a number.
            if (time != QLatin1String("-"))
                f.timeaxis = time;
            files << f;
        }
        timeline.addFiles(files);
        // A later change to the caller's list is not the timeline's.
        for (FileResult &f : files) f.filename = QStringLiteral("changed.jpg");
    }
    // Gathering the names across groups lets one comparison cover which photos were kept, their
    // days and their order within a day.
    QStringList shown;
    qint64 previousDay = std::numeric_limits<qint64>::max();
    for (int g = 0; g < timeline.count(); ++g) {
        QVERIFY(timeline.at(g)->beginOfDay < previousDay);
        previousDay = timeline.at(g)->beginOfDay;
        for (const auto &entry : timeline.at(g)->files) {
            QCOMPARE(entry.item->beginOfDay(), std::optional<qint64>(previousDay));
            shown << *entry.item->filename;
        }
    }
    QCOMPARE(shown, order);
}

// A photo's time is the whole part of its text (before the last '.') as a number; fewer than 13
// characters are seconds. Plain digits take a short path: the odd forms must read the same.
void TestMyPictureController::timeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("ms");
    // A typed empty value, because a data row must stream exactly the column's type; std::nullopt
    // has a type of its own.
    const std::optional<qint64> none;
    QTest::newRow("seconds") << "1714550400" << std::optional<qint64>(1714550400000);
    // The length that decides the unit is that of the whole part. The full text has 17 characters,
    // yet its ten leading digits make it seconds.
    QTest::newRow("seconds with a fraction") << "1714550400.000000" << std::optional<qint64>(1714550400000);
    QTest::newRow("ms") << "1714550400123" << std::optional<qint64>(1714550400123);
    QTest::newRow("trailing dot") << "5." << std::optional<qint64>(5000);
    // Cutting at the last dot leaves "1.2", which is no whole number.
    QTest::newRow("two dots") << "1.2.3" << none;
    QTest::newRow("sign") << "+1714550400" << std::optional<qint64>(1714550400000);
    QTest::newRow("18 digits") << "123456789012345678" << std::optional<qint64>(123456789012345678);
    // Nineteen digits can still fit in 64 bits, whose signed limit is 9223372036854775807, so this
    // length can't be refused outright. The twenty digits of the "too large" row go beyond that
    // limit.
    QTest::newRow("19 digits") << "1234567890123456789" << std::optional<qint64>(1234567890123456789);
    QTest::newRow("19 digits and a fraction") << "1234567890123456789.5" << std::optional<qint64>(1234567890123456789);
    QTest::newRow("too large") << "99999999999999999999" << none;
    QTest::newRow("digits then letters") << "12a" << none;
    // Digits are read four at a time: a stop inside a group of four falls back to one at a time.
    QTest::newRow("letter in a later group") << "1234a678" << none;
    QTest::newRow("fraction inside a group") << "1714.550400" << std::optional<qint64>(1714000);
    QTest::newRow("fraction after eight digits") << "17145504.5" << std::optional<qint64>(17145504000);
    // The slash comes directly before '0' in ASCII and the colon of the next row directly after
    // '9', so the two rows test both edges of the digit check.
    QTest::newRow("below the digits") << "12/4" << none;
    QTest::newRow("above the digits") << "123:5678" << none;
    QTest::newRow("dot only") << "." << none;
    QTest::newRow("empty") << "" << none;
}

void TestMyPictureController::timeTexts()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, ms);
    FileResult f;
    f.timeaxis = text;
    QCOMPARE(f.timeaxisMillis(), ms);
}

// Days of 23 and 25 hours: each photo still lands in the group of its own local day.
void TestMyPictureController::timelineAcrossClockChanges()
{
    // Value and presence are both read before TZ is changed, since a variable that is set but
    // empty must be put back differently from one that was unset.
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // A failed QCOMPARE returns from the function at once, so the zone is restored by a guard that
    // runs on any way out. tzset() is needed after each change to make the C library read TZ
    // again.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QList<FileResult> newestFirst;
    int days = 0;
    // Berlin's clocks change on 31 March and 27 October 2024. Five days counted back from each
    // date here take in the change and days on both sides of it.
    for (const QDate &last : {QDate(2024, 4, 2), QDate(2024, 10, 29)}) {
        for (int back = 0; back < 5; ++back, ++days) {
            const QDate day = last.addDays(-back);
            // Ten minutes before and after midnight are the times that would slip into a
            // neighbouring day if a day were taken to be 24 hours long.
            for (const QTime &time : {QTime(23, 50), QTime(12, 0), QTime(0, 10)}) {
                FileResult f;
                f.filepath = QStringLiteral("/照片/");
                f.filename =
                    day.toString(Qt::ISODate) + time.toString(QStringLiteral("-HHmm")) + QStringLiteral(".jpg");
                f.filesize = QStringLiteral("3");
                f.timeaxis = QString::number(QDateTime(day, time).toSecsSinceEpoch());
                newestFirst << f;
            }
        }
    }
    // The October days were added after the spring ones although they are newer, so the list must
    // be sorted before it is cut into pages.
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const FileResult &a, const FileResult &b) { return a.compareTo(b) < 0; });
    PictureTimeline timeline;
    // The ten days give 30 photos. Twenty of them are six full days and two photos of the seventh,
    // so the second page has to complete a group that the first one began.
    timeline.addFiles(newestFirst.mid(0, 20));
    timeline.addFiles(newestFirst.mid(20));
    QCOMPARE(timeline.count(), days);
    for (int g = 0; g < timeline.count(); ++g) {
        QCOMPARE(timeline.at(g)->files.size(), 3);
        for (const auto &entry : timeline.at(g)->files)
            QCOMPARE(entry.item->beginOfDay(), std::optional<qint64>(timeline.at(g)->beginOfDay));
    }
}

void TestMyPictureController::fullFirstPageWithNothingToShow_data()
{
    QTest::addColumn<int>("leftOut");  // photos of the scripted first page, all left out
    QTest::addColumn<int>("searches");
    QTest::addColumn<RefreshState>("state");
    // A page of 100 is full, so more may follow even though none of it can be shown, and the same
    // doRefresh() goes on to page 2. With 40 the NAS has no more to give, and the list is reported
    // as empty.
    QTest::newRow("full page: the next one is asked for") << 100 << 2 << RefreshState::finish;
    QTest::newRow("short page: nothing more exists") << 40 << 1 << RefreshState::empty;
}

void TestMyPictureController::fullFirstPageWithNothingToShow()
{
    QFETCH(int, leftOut);
    QFETCH(int, searches);
    QFETCH(RefreshState, state);
    NasFixture fx;
    for (int i = 0; i < 150; ++i) writeAt(fx, QStringLiteral("/p/%1.jpg").arg(i), photoTime(i));
    QJsonArray hits;
    for (int i = 0; i < leftOut; ++i) {
        // The hits alternate between two reasons for being left out: odd ones have a name ending
        // in .crash, even ones lie in a subfolder of the smart album.
        hits.append(i % 2 ? hit(QStringLiteral("/up/"), QStringLiteral("half %1.jpg.crash").arg(i), 1700000000 - i)
                          : hit(QStringLiteral("/智能相册/动物/"), QStringLiteral("%1.jpg").arg(i), 1700000000 - i));
    }
    // The scripted answer takes the place of the NAS's real page 1. Page 2 is then read from the
    // folder and starts at its photo 100.
    fx.disk.addFault(kFindType, answerOnce(hits));

    MyPictureController c(nastest::currentLogin());
    await(c.doRefresh());
    QCOMPARE(typeSearches(fx), searches);
    QCOMPARE(c.state(), state);
    if (state == RefreshState::empty) {
        QVERIFY(c.isEmpty());
        QVERIFY(c.nomore());
        return;
    }
    // Page 2 of the NAS holds photos 100..149; paging goes on from there.
    QCOMPARE(c.pageNum(), 2);
    int photos = 0;
    for (int g = 0; g < c.count(); ++g) photos += int(c.at(g)->files.size());
    QCOMPARE(photos, 50);
    QVERIFY(c.nomore());
}

void TestMyPictureController::failures_data()
{
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<bool>("nextPage");
    QTest::addColumn<RefreshState>("state");
    QTest::addColumn<std::optional<int>>("code");
    QTest::newRow("offline") << "-6" << false << RefreshState::offline << std::optional<int>(-6);
    QTest::newRow("time-out") << "-5" << false << RefreshState::timeout << std::optional<int>(-5);
    QTest::newRow("NAS refuses") << "12099" << false << RefreshState::fail << std::optional<int>(12099);
    // The optional code stays empty when the text can't be turned into a number, while the message
    // is still passed on.
    QTest::newRow("code that is no number") << "E_BUSY" << false << RefreshState::fail << std::optional<int>();
    QTest::newRow("next page offline: same page again")
        << "-6" << true << RefreshState::offline << std::optional<int>(-6);
}

void TestMyPictureController::failures()
{
    QFETCH(QString, errorCode);
    QFETCH(bool, nextPage);
    QFETCH(RefreshState, state);
    QFETCH(std::optional<int>, code);
    MyPictureController c(nastest::currentLogin());
    QSignalSpy errors(&c, &MyPictureController::responseErrorChanged);
    if (nextPage)
        await(c.doRefresh());
    const int groups = c.count();
    FakeNasDisk::Fault fault;
    fault.errorCode = errorCode;
    fault.errorMsg = QStringLiteral("出错了");
    // Queued after the optional first page, as that load would otherwise use up the fault. For the
    // next-page row the failure then hits page 2.
    m_big->disk.addFault(kFindType, fault);
    await(c.doRefresh(!nextPage));
    QCOMPARE(c.state(), state);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(c.responseError().code, code);
    QCOMPARE(c.responseError().message, std::optional<QString>(QStringLiteral("出错了")));
    // A failed page must not move the page number or drop groups already shown. In the rows
    // without a first page both counts stay at their starting values.
    QCOMPARE(c.pageNum(), 1);
    QCOMPARE(c.count(), groups);
    if (nextPage) {
        // Pulling up again asks for page 2, and gets it.
        await(c.doRefresh(false));
        QCOMPARE(c.pageNum(), 2);
        QCOMPARE(c.state(), RefreshState::finish);
        QVERIFY(c.count() > groups);
    }
}

void TestMyPictureController::restoringReloadKeepsFirstPageSelection()
{
    MyPictureController c(nastest::currentLogin());
    await(c.doRefresh());
    await(c.doRefresh(false));
    c.setSelectMode(true);
    // The newest photo and the newest photo of the second page.
    c.setItemSelected(0, 0, true);
    const int last = c.count() - 1;
    // The last group came with page 2. The reload below fetches page 1 alone, so this photo isn't
    // there to be selected again and the count falls from 2 to 1.
    c.setItemSelected(last, 0, true);
    QCOMPARE(c.selectCount(), 2);
    // Taken as a copy, because the reload rebuilds the groups this entry belongs to.
    const FileResult first = *c.at(0)->files.at(0).item;

    c.saveSelectItems();
    await(c.doRefresh(true, {}, MyPictureController::kActionUpload));
    QCOMPARE(c.selectCount(), 1);
    QVERIFY(c.at(0)->files.at(0).selected);
    QCOMPARE(*c.at(0)->files.at(0).item, first);
    QVERIFY(c.selectMode());

    // The saved selection is used once; a plain reload restores nothing.
    c.saveSelectItems();
    await(c.doRefresh());
    QCOMPARE(c.selectCount(), 0);
}

void TestMyPictureController::deletesTheSelection()
{
    NasFixture fx;
    // Steps of three indexes put the photos 39 hours apart, so each has a day of its own and entry
    // 0 of a group is its single photo.
    for (int i = 0; i < 30; ++i) writeAt(fx, QStringLiteral("/p/%1.jpg").arg(i), photoTime(i * 3));
    MyPictureController c(nastest::currentLogin());
    await(c.doRefresh());
    QCOMPARE(c.state(), RefreshState::finish);
    QVERIFY(c.count() >= 3);
    c.setSelectMode(true);
    QStringList chosen;
    for (int g = 0; g < 3; ++g) {
        c.setItemSelected(g, 0, true);
        chosen << pathOf(*c.at(g)->files.at(0).item);
    }
    // One of them goes meanwhile: the batch then succeeds in part.
    QFile::remove(fx.local(chosen.at(2)));
    // The controller still lists the removed file, so it sends three paths and gets three results.
    // One failure among them makes success() false, and the two that worked make partSuccess()
    // true.
    const BatchOpResult result = await(c.batchDeleteSelectedItems());
    QVERIFY(!result.success());
    QVERIFY(result.partSuccess());
    QCOMPARE(result.results().size(), 3);
    for (const QString &path : chosen) QVERIFY2(!QFile::exists(fx.local(path)), qPrintable(path));

    await(c.doRefresh());
    int photos = 0;
    for (int g = 0; g < c.count(); ++g) {
        for (const auto &entry : c.at(g)->files) {
            QVERIFY(!chosen.contains(pathOf(*entry.item)));
            ++photos;
        }
    }
    // Thirty photos less the two deleted by the batch and the one removed directly.
    QCOMPARE(photos, 27);
}

void TestMyPictureController::selectionRules()
{
    MyPictureController c(nastest::currentLogin());
    await(c.doRefresh());
    // Attached after the load, so only the selection calls are counted. Deselecting a photo that
    // isn't selected changes nothing and sends no signal; selecting all and leaving the select
    // mode send one each, which makes two.
    QSignalSpy updates(&c, &MyPictureController::updated);
    c.setItemSelected(0, 0, false);
    QCOMPARE(updates.count(), 0);
    c.setAllItemSelected(true);
    int shown = 0;
    for (int g = 0; g < c.count(); ++g) shown += int(c.at(g)->files.size());
    QCOMPARE(c.selectCount(), shown);
    // The first page holds 100 images, one of them the smart-album copy that is left out, so 99
    // remain to be selected.
    QVERIFY(shown >= 99);
    c.setSelectMode(false);
    QCOMPARE(c.selectCount(), 0);
    QCOMPARE(updates.count(), 2);

    QVERIFY(MyPictureController::isMatch(QStringLiteral("/相册/IMG 1.HEIC")));
    QVERIFY(MyPictureController::isMatch(QStringLiteral("/a/b.png")));
    QVERIFY(!MyPictureController::isMatch(QStringLiteral("/a/b.mp4")));
    QVERIFY(!MyPictureController::isMatch(QStringLiteral("/a/")));
}

void TestMyPictureController::pickerMergesLaterPagesNewestFirst()
{
    NasFixture fx;
    // Exactly 100 photos fill one page, so the picker can't yet know that nothing follows and
    // nomore() is still false.
    for (int i = 0; i < 100; ++i) writeAt(fx, QStringLiteral("/p/%1.jpg").arg(i), photoTime(i));
    AIShadePhotoListController c(nastest::currentLogin());
    await(c.doRefresh());
    QCOMPARE(c.count(), 100);
    QVERIFY(!c.nomore());
    // The second page brings a photo newer than all listed, one left out and an old one.
    const qint64 newest = photoTime(0).toSecsSinceEpoch() + 3600;
    // The copy is given a time ten seconds later than newest.jpg. If it were not left out it would
    // take index 0, so the check of the first entry covers that rule as well. Three hits are a
    // short page and end the paging.
    QJsonArray page2{hit(QStringLiteral("/new/"), QStringLiteral("newest.jpg"), newest),
                     hit(QStringLiteral("/智能相册/人物/"), QStringLiteral("copy.jpg"), newest + 10),
                     hit(QStringLiteral("/old/"), QStringLiteral("oldest.jpg"), 1000000000)};
    fx.disk.addFault(kFindType, answerOnce(page2));
    await(c.doRefresh(false));
    QCOMPARE(c.count(), 102);
    QCOMPARE(c.at(0)->filename, std::optional<QString>(QStringLiteral("newest.jpg")));
    QCOMPARE(c.at(101)->filename, std::optional<QString>(QStringLiteral("oldest.jpg")));
    QVERIFY(c.nomore());
    QCOMPARE(c.state(), RefreshState::finish);
    QVERIFY(!c.at(102));
    QCOMPARE(c.rows()->rowCount(), 102);
}

void TestMyPictureController::nextPageWhileOneRunsAsksOnce_data()
{
    QTest::addColumn<bool>("picker");
    QTest::newRow("timeline") << false;
    QTest::newRow("colouring picker") << true;
}

void TestMyPictureController::nextPageWhileOneRunsAsksOnce()
{
    QFETCH(bool, picker);
    // Both controllers are driven through their common base, so the paging rule is checked once
    // for the two of them.
    std::unique_ptr<PicturePagingController> c;
    if (picker)
        c = std::make_unique<AIShadePhotoListController>(nastest::currentLogin());
    else
        c = std::make_unique<MyPictureController>(nastest::currentLogin());
    await(c->doRefresh());
    QCOMPARE(c->pageNum(), 1);
    const int before = typeSearches(*m_big);
    // A second scroll to the end while the next page is on its way asks for nothing more.
    QCoro::Task<void> first = c->doRefresh(false);
    // QCoro tasks start running when they are called, so the first request is already under way at
    // this point. The second call must notice that and return without moving the page number on
    // again.
    QCoro::Task<void> second = c->doRefresh(false);
    await(std::move(second));
    await(std::move(first));
    QCOMPARE(typeSearches(*m_big) - before, 1);
    QCOMPARE(c->pageNum(), 2);
    QCOMPARE(c->state(), RefreshState::finish);
}

// The guiless main creates a QCoreApplication, which is enough for controllers and needs no
// display. The moc file is included because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestMyPictureController)
#include "tst_my_picture_controller.moc"
