// The home page's rules, headless: which feature tiles show and in which order, what a tile's tap
// checks first, a transfer line's count, where the new-feature guide draws, when a sampled tile
// holds still, and when the album sign-in has really ended.

#include <home_data/controller/ai_account_authorize_vmodel.h>
#include <home_data/controller/feature_guide_layout.h>
#include <home_data/controller/transport_progress_controller.h>
#include <home_data/entity/app_feature_item.h>

#include <QTest>

using Item = AppFeatureItem;
using Items = QList<AppFeatureItem>;
using Attrs = std::optional<RenderBoxLayoutAttrs>;
// QFETCH and addColumn carry values through QVariant, so the optional has to be a known meta-type
// before a column can hold it. The macro must stand at global scope, which is why it comes before
// the unnamed namespace.
Q_DECLARE_METATYPE(Attrs)

namespace {
// Six names, yet eight tiles are expected for them: the smart album and the album backup have no
// entry here and depend on the two account flags instead.
const QStringList kAll{QStringLiteral("share_space"), QStringLiteral("my_picture"),    QStringLiteral("image_print"),
                       QStringLiteral("ai_shade"),    QStringLiteral("wechat_backup"), QStringLiteral("cloud_review")};

// Most rows care about the place alone, so the size defaults to 60 by 80. The expected highlights
// below are worked out from those two numbers.
RenderBoxLayoutAttrs at(int x, int y, int w = 60, int h = 80)
{
    return {QPoint(x, y), QSize(w, h)};
}
}  // namespace

class TestHomeRules : public QObject
{
    Q_OBJECT
private slots:
    void visibleItems_data();
    void visibleItems();
    void displayOrder_data();
    void displayOrder();
    void tapsInTheRefusedArea();
    void transferLine_data();
    void transferLine();
    void guideGeometry();
    void guideTextBoxStaysOnScreen();
    void sampleStability_data();
    void sampleStability();
    void albumSuccessAddress_data();
    void albumSuccessAddress();
    void titleThatIsAnAddressIsNotShown();
};

void TestHomeRules::visibleItems_data()
{
    QTest::addColumn<QStringList>("features");
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("smartAlbumOn");
    QTest::addColumn<Items>("expected");
    // For a current user the album switch does not count: it is false here and SmartAlbum is still
    // expected. The two legacy rows that follow show the switch deciding, with AlbumBackup left in
    // place either way.
    QTest::newRow("no features, current user")
        << QStringList() << false << false << Items{Item::SmartAlbum, Item::AlbumBackup};
    QTest::newRow("no features, legacy, album off") << QStringList() << true << false << Items{Item::AlbumBackup};
    QTest::newRow("no features, legacy, album on")
        << QStringList() << true << true << Items{Item::SmartAlbum, Item::AlbumBackup};
    // The result follows the page's order and not that of the feature list: image_print is third
    // in kAll, while CloudPrint is expected fifth, behind the two album tiles.
    QTest::newRow("every feature") << kAll << false << false
                                   << Items{Item::HomeShare,  Item::MyPicture, Item::SmartAlbum, Item::AlbumBackup,
                                            Item::CloudPrint, Item::AIShade,   Item::WxBackup,   Item::CloudReview};
}

void TestHomeRules::visibleItems()
{
    QFETCH(QStringList, features);
    QFETCH(bool, legacy);
    QFETCH(bool, smartAlbumOn);
    QFETCH(Items, expected);
    QCOMPARE(AppFeatureItems::visibleItems(features, legacy, smartAlbumOn), expected);
}

void TestHomeRules::displayOrder_data()
{
    QTest::addColumn<Items>("items");
    QTest::addColumn<Items>("expected");
    // The pair is MyPicture and AIShade. Without both of them in the list nothing is moved, so the
    // input comes back as it was.
    QTest::newRow("only one of the pair keeps its order") << Items{Item::MyPicture, Item::AlbumBackup, Item::WxBackup}
                                                          << Items{Item::MyPicture, Item::AlbumBackup, Item::WxBackup};
    QTest::newRow("three: the pair last") << Items{Item::MyPicture, Item::AlbumBackup, Item::AIShade}
                                          << Items{Item::AlbumBackup, Item::MyPicture, Item::AIShade};
    // With four tiles the pair takes indexes 2 and 3 and the others fill 0 and 1 in their old
    // order: AlbumBackup and WxBackup move forward, MyPicture and AIShade follow.
    QTest::newRow("four: side by side, third and fourth")
        << Items{Item::MyPicture, Item::AlbumBackup, Item::AIShade, Item::WxBackup}
        << Items{Item::AlbumBackup, Item::WxBackup, Item::MyPicture, Item::AIShade};
    QTest::newRow("five: the others at 0, 1 and 4")
        << Items{Item::HomeShare, Item::MyPicture, Item::AlbumBackup, Item::AIShade, Item::WxBackup}
        << Items{Item::HomeShare, Item::AlbumBackup, Item::MyPicture, Item::AIShade, Item::WxBackup};
    QTest::newRow("seven: already in place")
        << Items{Item::HomeShare,  Item::MyPicture, Item::SmartAlbum, Item::AlbumBackup,
                 Item::CloudPrint, Item::AIShade,   Item::WxBackup}
        << Items{Item::HomeShare,  Item::MyPicture, Item::SmartAlbum, Item::AlbumBackup,
                 Item::CloudPrint, Item::AIShade,   Item::WxBackup};
    // In rows of four, index 1 and index 5 share the second column. The pair goes there and the
    // other four keep their order around it: SmartAlbum at 0, then AlbumBackup, CloudPrint and
    // WxBackup at 2, 3 and 4.
    QTest::newRow("six: one above the other in the second column")
        << Items{Item::MyPicture, Item::AIShade, Item::SmartAlbum, Item::AlbumBackup, Item::CloudPrint, Item::WxBackup}
        << Items{Item::SmartAlbum, Item::MyPicture, Item::AlbumBackup, Item::CloudPrint, Item::WxBackup, Item::AIShade};
}

void TestHomeRules::displayOrder()
{
    QFETCH(Items, items);
    QFETCH(Items, expected);
    const Items sorted = AppFeatureItems::sortAppItems(items);
    QCOMPARE(sorted, expected);
    // A permutation: nothing lost, nothing doubled.
    const auto byValue = [](Items list) {
        // The list is taken by value, so sorting it leaves both the result and the input of the
        // test as they were. Sorting by enum value makes two lists with the same tiles equal
        // whatever their order.
        std::sort(list.begin(), list.end());
        return list;
    };
    QCOMPARE(byValue(sorted), byValue(items));
}

void TestHomeRules::tapsInTheRefusedArea()
{
    using Outcome = AppFeatureItems::TapOutcome;
    // The loop walks the enum by number from 0 and takes CloudReview as its end. An enumerator
    // added behind that one would not be visited, so the bound has to move with the enum.
    for (int i = 0; i <= int(Item::CloudReview); ++i) {
        const auto item = Item(i);
        const bool refused = item == Item::HomeShare || item == Item::CloudReview;
        // Comparing two bools checks both directions at once: the two named tiles must be refused,
        // and another tile must not get this outcome.
        QCOMPARE(AppFeatureItems::tapOutcome(item, true) == Outcome::refuseInArea, refused);
        QVERIFY(AppFeatureItems::tapOutcome(item, false) != Outcome::refuseInArea);
    }
}

void TestHomeRules::transferLine_data()
{
    QTest::addColumn<qint64>("counter");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("schedule");
    // The counter is the total and the remaining rows are what is left of it: 5 - 3 = 2 done, so
    // "2/5" and 0.4. The cast matters, as QTest checks that a value has the type of its column.
    QTest::newRow("two of five done") << qint64(5) << 3 << "2/5" << 0.4;
    QTest::newRow("counter absent") << qint64(0) << 4 << "0/4" << 0.0;
    // A counter smaller than the rows still waiting cannot be the total. The total is then the 4
    // rows themselves, with nothing done, instead of 2 - 4 = -2.
    QTest::newRow("counter below the rows") << qint64(2) << 4 << "0/4" << 0.0;
    // The total does not fit into 32 bits, so this row fails if the sum or the text passes through
    // an int on the way.
    QTest::newRow("past 32 bits") << qint64(5000000000) << 1 << "4999999999/5000000000" << 4999999999.0 / 5000000000.0;
}

void TestHomeRules::transferLine()
{
    QFETCH(qint64, counter);
    QFETCH(int, remaining);
    QFETCH(QString, text);
    QFETCH(double, schedule);
    const UpAndDownState line = TransportProgressController::lineFor(1, counter, remaining);
    QCOMPARE(line.title, QStringLiteral("当前上传"));
    QCOMPARE(line.scheduleText, text);
    // QCOMPARE on doubles is a relative comparison of about one part in 10^12. That is fine enough
    // for the largest row, whose 0.9999999998 must not pass for 1.
    QCOMPARE(line.schedule, schedule);
    QVERIFY(line.schedule >= 0 && line.schedule < 1);
}

void TestHomeRules::guideGeometry()
{
    // The checks below show four of these units at work: 5 is taken off a tile at its left and
    // right, 2 at its top and bottom, 11 stays free at the screen edge, and 23 enters the text
    // box's distance from the highlight.
    const FeatureGuideLayout::Units u{5, 2, 11, 254, 23};
    // Eight tiles: both in the second column, rows one and two.
    auto column = FeatureGuideLayout::compute(at(100, 500), at(100, 585), 375, u);
    QVERIFY(column);
    QCOMPARE(column->kind, FeatureGuideLayout::Kind::column);
    // One frame covers both tiles: it starts at 500 + 2 and ends 2 above the lower tile's end at
    // 665, which makes a height of 161. The width is 60 less 5 on both sides.
    QCOMPARE(column->highlight, QRect(105, 502, 50, 585 + 80 - 500 - 4));
    QCOMPARE(column->arrow.width(), 50);
    // QRect::bottom() is the last row inside the rectangle, so the arrow starting one below it
    // touches the highlight without a gap or an overlap.
    QCOMPARE(column->arrow.top(), column->highlight.bottom() + 1);
    QCOMPARE(column->copies.first().first, true);  // the upper copy first
    // Five tiles: neighbours in the first row; the card spans both, the arrow one tile.
    auto row = FeatureGuideLayout::compute(at(180, 500), at(260, 500), 375, u);
    QVERIFY(row);
    QCOMPARE(row->kind, FeatureGuideLayout::Kind::row);
    // The second tile starts 80 to the right and is 60 wide, so the two span 140; less 5 at both
    // ends leaves 130, from 185 to 315.
    QCOMPARE(row->highlight, QRect(185, 502, 80 + 60 - 10, 76));
    QCOMPARE(row->arrow.width(), 50);
    // The copy keeps the tile's own left edge at 180. The inset of 5 belongs to the highlight
    // alone.
    QCOMPARE(row->copies.first().rect.x(), 180);
    // One target only, and none.
    auto single = FeatureGuideLayout::compute(std::nullopt, at(20, 300), 375, u);
    QVERIFY(single);
    QCOMPARE(single->kind, FeatureGuideLayout::Kind::single);
    // The flag tells which argument of compute a copy stands for. With just the second target
    // given it is false, even though this copy is the first in the list.
    QCOMPARE(single->copies.first().first, false);
    QVERIFY(!FeatureGuideLayout::compute(std::nullopt, std::nullopt, 375, u));
}

void TestHomeRules::guideTextBoxStaysOnScreen()
{
    const FeatureGuideLayout::Units u{5, 2, 11, 254, 23};
    auto near = FeatureGuideLayout::compute(at(290, 400), std::nullopt, 375, u);
    // The highlight starts at 295, too far right for the box to begin there. The box is moved left
    // until it ends at 364, which leaves the margin of 11 on a screen 375 wide.
    QCOMPARE(near->textBox.right() + 1, 375 - 11);
    auto far = FeatureGuideLayout::compute(at(20, 400), std::nullopt, 375, u);
    QCOMPARE(far->textBox.left(), far->highlight.left());
    // The tile ends at 480 and the highlight at 478, so the box starts at 478 + 23 - 2 = 499.
    QCOMPARE(far->textBox.top(), far->highlight.bottom() + 1 + 23 - 2);
}

void TestHomeRules::sampleStability_data()
{
    QTest::addColumn<Attrs>("last");
    QTest::addColumn<Attrs>("current");
    QTest::addColumn<bool>("stable");
    // Two samples without a tile count as equal, so a target that is not on the page does not keep
    // the sampling from coming to rest.
    QTest::newRow("absent twice") << Attrs() << Attrs() << true;
    QTest::newRow("gone") << Attrs(at(1, 1)) << Attrs() << false;
    // Equal samples are not enough: a tile of size 0 by 0 has not been laid out yet, and a guide
    // drawn from it would have nothing to frame.
    QTest::newRow("no size yet") << Attrs(at(1, 1, 0, 0)) << Attrs(at(1, 1, 0, 0)) << false;
    QTest::newRow("first sight") << Attrs() << Attrs(at(1, 1)) << false;
    QTest::newRow("moved") << Attrs(at(1, 1)) << Attrs(at(1, 9)) << false;
    QTest::newRow("still") << Attrs(at(1, 9)) << Attrs(at(1, 9)) << true;
}

void TestHomeRules::sampleStability()
{
    QFETCH(Attrs, last);
    QFETCH(Attrs, current);
    QFETCH(bool, stable);
    QCOMPARE(RenderBoxLayoutAttrs::matches(last, current), stable);
}

void TestHomeRules::albumSuccessAddress_data()
{
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<bool>("success");
    QTest::newRow("exact") << "https://album.example/websource/#/mobile" << true;
    // A query in front of the '#' does not matter. In the next row the '?' comes after the '#', so
    // it is part of the fragment and the route check itself has to accept it.
    QTest::newRow("with a query") << "https://album.example/websource/?from=nas#/mobile" << true;
    QTest::newRow("route below") << "https://album.example/websource/#/mobile/home?x=1" << true;
    QTest::newRow("host case") << "https://ALBUM.example/websource/#/mobile" << true;
    // The target appears here in full as text. The row passes only if the parts of the address are
    // compared and not the string searched.
    QTest::newRow("inside a query") << "https://evil.example/?next=https://album.example/websource/#/mobile" << false;
    QTest::newRow("look-alike host") << "https://album.example.evil.example/websource/#/mobile" << false;
    QTest::newRow("other path") << "https://album.example/websource/x/#/mobile" << false;
    // The route must end at "/mobile" or go on with a separator; a bare prefix test would take
    // "/mobilex" as well.
    QTest::newRow("other route") << "https://album.example/websource/#/mobilex" << false;
    QTest::newRow("plain http") << "http://album.example/websource/#/mobile" << false;
    QTest::newRow("other port") << "https://album.example:8443/websource/#/mobile" << false;
    QTest::newRow("no route") << "https://album.example/websource/" << false;
}

void TestHomeRules::albumSuccessAddress()
{
    QFETCH(QString, loaded);
    QFETCH(bool, success);
    const QUrl target(QStringLiteral("https://album.example/websource/#/mobile"));
    QCOMPARE(AiAccountAuthorizeVModel::isSuccessAddress(QUrl(loaded), target), success);
}

void TestHomeRules::titleThatIsAnAddressIsNotShown()
{
    const std::optional<QString> old(QStringLiteral("相册授权"));
    // An address or an empty string offered as the new title leaves the old one standing, so the
    // title bar does not flash a raw address. A real title replaces it, as the last check shows.
    QCOMPARE(AiAccountAuthorizeVModel::nextTitle(old, QStringLiteral("https://album.example/x")), old);
    QCOMPARE(AiAccountAuthorizeVModel::nextTitle(old, QStringLiteral("http://album.example/x")), old);
    QCOMPARE(AiAccountAuthorizeVModel::nextTitle(old, QString()), old);
    QCOMPARE(AiAccountAuthorizeVModel::nextTitle(old, QStringLiteral("智能相册")), QStringLiteral("智能相册"));
}

// This main creates a QCoreApplication, so nothing tested here may create a widget. The .moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHomeRules)
#include "tst_home_rules.moc"
