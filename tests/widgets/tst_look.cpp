/*
 * Builds the shared widgets with an overlong text or a known setup and measures what comes out:
 * sizes, fonts and wrap results, and for elision and card corners the pixels of a grabbed window.
 * A test that needs a window makes its own WindowFixture instead of sharing one, and the width
 * checks expect that window to be 375 wide. The elision test gets its widgets from rows of builder
 * functions and uses hasInk() to check the drawing; the width test walks a similar list in a loop.
 * Geometry and pixels mean something only after layout, so the tests open or show first and
 * measure afterwards.
 */
#include "widget_fixture.h"

#include <widget/appbar/navigation_bar_back_button.h>
#include <widget/appbar/selection_app_bar.h>
#include <widget/appbar/transparent_app_bar.h>
#include <widget/button/icon_state_widget.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/hint/hint_util.h>
#include <widget/input/common_input_dialog.h>
#include <widget/internal/dialog/dialog_card.h>
#include <widget/internal/loading/custom_loading_indicator.h>
#include <widget/internal/permission/permission_desc_banner.h>
#include <widget/internal/text/label_elider.h>
#include <widget/internal/text/wrap_width.h>
#include <widget/list/common_list_tile.h>
#include <widget/loading/common_toast.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>

// The look of the common widgets: long texts, widths, corners, pixel ratio and type.
class TestLook : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each row it added.
    void longTitleElidesWithStartVisible_data();
    void longTitleElidesWithStartVisible();
    void noWidgetWiderThanTheDesign();
    void cardCornersAreAntialiased();
    void assetsFollowThePixelRatio();
    void toastUsesItsWidthWithoutLoneCharacters();
    void listTitleAboveSubtitleInSize();
    void hintTitleSemiboldAndApart();
};

namespace {

// Too long for one line in a 375 pixel window, so it forces each widget to elide or wrap.
const QString kLong =
    QStringLiteral("二〇二四年夏季家庭旅行照片与视频合集（包含海边、山区和城市风景的全部原始文件）.jpg");

// The label has no parent, so whoever receives it must take it over. The object name is what
// findChild() later searches for.
QLabel *named(const QString &text, const char *name)
{
    auto *label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Whether any pixel of the rectangle clearly differs from the ground at the image's corner.
bool hasInk(const QImage &image, const QRect &area)
{
    // The top left pixel stands for the ground, so the caller must pass an image with no ink in
    // that corner, and an area that lies inside the image.
    const QRgb ground = image.pixel(0, 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // The thresholds let faint antialiasing pass: on a white ground of 255 a gray of 200
            // differs by 55 and is ignored, while 190 differs by 65 and counts as ink.
            const QRgb p = image.pixel(x, y);
            if (std::abs(qGray(p) - qGray(ground)) > 60 || std::abs(qAlpha(p) - qAlpha(ground)) > 100)
                return true;
        }
    // An empty area ends here without reading a pixel. A strip clipped away entirely therefore
    // satisfies a check for no ink but fails a check for ink.
    return false;
}

}  // namespace

void TestLook::longTitleElidesWithStartVisible_data()
{
    QTest::addColumn<QString>("labelName");
    // The column holds functions, not widgets, so each widget is created only when its row runs
    // and a window is there to take it.
    QTest::addColumn<std::function<QWidget *()>>("build");
    QTest::newRow("selection app bar") << QStringLiteral("selectionTitle") << std::function<QWidget *()>([] {
        return new SelectionAppBar([](QWidget *p) { return new QPushButton(QStringLiteral("全选"), p); }, {}, 56,
                                   kLong);
    });
    // The tile shows labels made by the caller, so the title is named here; the other rows rely on
    // the name that the widget gives its own label.
    QTest::newRow("list tile") << QStringLiteral("tileTitle") << std::function<QWidget *()>([] {
        return new CommonListTile(QMargins(15, 0, 15, 0), new QLabel(QStringLiteral("图")),
                                  named(QStringLiteral("2024-06-01"), "tileSubtitle"), QColor(Qt::white),
                                  named(kLong, "tileTitle"));
    });
    QTest::newRow("alert") << QStringLiteral("alertTitle")
                           << std::function<QWidget *()>([] { return new CommonAlertWidget(kLong, kLong); });
    QTest::newRow("loading") << QStringLiteral("loadingText")
                             << std::function<QWidget *()>([] { return new CustomLoadingIndicator(kLong); });
}

void TestLook::longTitleElidesWithStartVisible()
{
    QFETCH(QString, labelName);
    QFETCH(std::function<QWidget *()>, build);
    WindowFixture fx;
    auto *column = new QVBoxLayout(fx.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    // Adding the widget to the layout hands it to the window, which deletes it. The top alignment
    // and the stretch below keep it from being pulled to the full window height.
    column->addWidget(build(), 0, Qt::AlignTop);
    column->addStretch(1);
    auto *label = fx.window->findChild<QLabel *>(labelName);
    QVERIFY(label);
    QTRY_VERIFY(label->isVisible() && label->width() > 0);
    // A label that asked for its whole text as minimum width would have pushed the window wider
    // than this.
    QCOMPARE(fx.window->width(), 375);

    QCOMPARE(label->text(), kLong);  // the label keeps its whole text
    const QString shown = LabelElider::shownText(label);
    // The ellipsis is a single character, so cutting one character off the end leaves just the
    // kept text. A size above 4 means that at least four characters of the title are still
    // readable.
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // The start is what stays.
    QVERIFY2(shown.size() > 4 && kLong.startsWith(shown.left(shown.size() - 1)), qPrintable(shown));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    QVERIFY(label->mapTo(fx.window.get(), QPoint(label->width(), 0)).x() <= 375);

    // On screen: ink where the text starts and where the ellipsis ends it.
    const QImage whole = fx.window->grab().toImage();
    // The label's logical rectangle is used directly as pixel coordinates of the grab, which agree
    // at a device pixel ratio of 1.
    const QImage image = whole.copy(QRect(label->mapTo(fx.window.get(), QPoint(0, 0)), label->size()));
    const int textWidth = label->fontMetrics().horizontalAdvance(shown);
    // Works out where the text sits under the label's own alignment, so one check serves
    // left-aligned and centred titles. A centred text 290 wide in a label 300 wide gives a box
    // starting at 5.
    const QRect box = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                          QSize(textWidth, label->fontMetrics().height()), label->contentsRect());
    // Twelve pixels are looked at because a glyph need not touch the edge of its box; the
    // intersection keeps hasInk() from reading outside the image.
    QVERIFY(hasInk(image, QRect(box.left(), box.top(), 12, box.height()).intersected(image.rect())));
    QVERIFY(hasInk(image, QRect(box.right() - 12, box.top(), 12, box.height()).intersected(image.rect())));
    // Nothing is drawn past the text's end.
    QVERIFY(!hasInk(image, QRect(box.right() + 2, 0, image.width(), image.height()).intersected(image.rect())));
    fx.screenshot(QStringLiteral("elided_") + labelName);
}

void TestLook::noWidgetWiderThanTheDesign()
{
    WindowFixture fx;
    // Builders again, so that one widget is alive at a time and its minimum width is measured
    // alone.
    const QList<std::pair<QString, std::function<QWidget *()>>> widgets = {
        {QStringLiteral("selection app bar"),
         [] {
             return new SelectionAppBar([](QWidget *p) { return new QPushButton(QStringLiteral("全选"), p); }, {}, 56,
                                        kLong);
         }},
        {QStringLiteral("list tile"),
         [] {
             CommonListTile::Options options;
             // Puts a wide fixed element next to the long title, so the text has to give way and
             // not the tile's width.
             options.trailing = new QPushButton(QStringLiteral("a very wide trailing button"));
             return new CommonListTile(QMargins(15, 0, 15, 0), new QLabel(QStringLiteral("图")), new QLabel(kLong),
                                       QColor(Qt::white), new QLabel(kLong), options);
         }},
        {QStringLiteral("alert"), [] { return new CommonAlertWidget(kLong, kLong, kLong); }},
        {QStringLiteral("prompt"), [] { return new CommonPromptWidget(kLong, kLong); }},
        {QStringLiteral("loading"), [] { return new CustomLoadingIndicator(kLong); }},
        {QStringLiteral("gif loading"), [] { return new CustomGifLoadingIndicator(); }},
        {QStringLiteral("tool-bar item"),
         [] { return new IconStateWidget(QStringLiteral("assets/images/icon_back.png"), true, {}, kLong); }},
        {QStringLiteral("transparent app bar"), [] { return new TransparentAppBar(1, new NavigationBarBackButton); }},
        {QStringLiteral("permission banner"),
         [&fx] { return new PermissionDescBanner(QString(), kLong, kLong, fx.window.get()); }},
    };
    for (const auto &[name, build] : widgets) {
        std::unique_ptr<QWidget> widget(build());
        // Both sources count, since a layout respects an explicit minimum as well as the hint. A
        // widget without a hint reports -1 there, and the larger value is then its minimum width,
        // 0 by default.
        const int minimum = std::max(widget->minimumSizeHint().width(), widget->minimumWidth());
        QVERIFY2(minimum <= 375, qPrintable(QStringLiteral("%1: %2").arg(name).arg(minimum)));
    }

    // The input dialog, the hint and the toast are opened on the window.
    CommonInputDialog input([](InputResult) {}, kLong, kLong, kLong);
    input.open();
    HintUtil::alertTwoOptions(fx.window.get(), kLong, kLong, {});
    CommonToast::show(kLong + kLong);
    // The hint was opened after the input dialog, so it is the top route; the input dialog below
    // it is reached through its own route().
    const QList<QWidget *> opened = {DialogRoute::top(fx.window.get())->content(), input.route()->content(),
                                     CommonToast::current()};
    for (QWidget *widget : opened) {
        const int minimum = std::max(widget->minimumSizeHint().width(), widget->minimumWidth());
        // These three are already on the window, so their real width is checked along with the
        // minimum.
        QVERIFY2(minimum <= 375 && widget->width() <= 375,
                 qPrintable(QStringLiteral("%1: %2").arg(widget->objectName()).arg(minimum)));
    }
    QCOMPARE(fx.window->width(), 375);
}

void TestLook::cardCornersAreAntialiased()
{
    WindowFixture fx;
    DialogRoute::open(new CommonPromptWidget(QStringLiteral("删除文件"), QStringLiteral("确定删除吗？")),
                      DialogRoute::Options{});
    DialogRoute *route = fx.openedDialog();
    QVERIFY(route);
    auto *card = route->findChild<DialogCard *>();
    QVERIFY(card);
    // A widget mask has one bit per pixel and would cut the corners into hard steps, so the
    // rounding has to come from painting.
    QVERIFY(card->mask().isEmpty());
    const QImage image = fx.window->grab().toImage();
    // The corners are taken from the rectangle that the card reports as its shape, not from the
    // widget's bounds, and are moved into window coordinates to match the grab.
    const QRect shape(card->mapTo(fx.window.get(), card->cardRect().topLeft()), card->cardRect().size());
    const int r = card->radius();
    QVERIFY(r >= 8);

    // Each corner, top and bottom alike: the very corner shows the barrier, the inside is white,
    // and along the arc there are in-between shades, not a staircase of two colours.
    const QList<std::pair<QPoint, QPoint>> corners = {
        {shape.topLeft(), QPoint(1, 1)},
        {shape.topRight(), QPoint(-1, 1)},
        {shape.bottomLeft(), QPoint(1, -1)},
        {shape.bottomRight(), QPoint(-1, -1)},
    };
    // The second point only gives the direction into the card: for the top right corner and a
    // radius of 12, the inside pixel is 12 to the left and 12 down, about where the arc has its
    // centre.
    for (const auto &[corner, inward] : corners) {
        const QRgb outside = image.pixel(corner);
        const QRgb inside = image.pixel(corner + inward * r);
        QCOMPARE(qGray(inside), 255);
        QVERIFY2(qGray(outside) < 200, qPrintable(QString::number(qGray(outside))));
        QSet<int> shades;
        for (int dy = 0; dy < r; ++dy)
            for (int dx = 0; dx < r; ++dx) {
                const int gray = qGray(image.pixel(corner + QPoint(inward.x() * dx, inward.y() * dy)));
                // Shades close to either end are left out, and dividing by 8 merges near
                // neighbours: 160 and 167 both give 20, 168 gives 21. A corner cut in two colours
                // would leave the set empty.
                if (gray > qGray(outside) + 10 && gray < 245)
                    shades.insert(gray / 8);
            }
        QVERIFY2(
            shades.size() >= 3,
            qPrintable(QStringLiteral("corner %1,%2: %3 shades").arg(corner.x()).arg(corner.y()).arg(shades.size())));
    }
}

void TestLook::assetsFollowThePixelRatio()
{
    for (const char *name : {"assets/images/icon_back.png", "assets/images/file/ic_permission_storage.png",
                             "assets/images/ic_pimlo_loading_customize.gif"}) {
        const PackageAssetImage image{QString::fromLatin1(name)};
        // The box stays 20 by 20 in logical pixels while the ratio grows, so the pixmap must carry
        // more real pixels instead of being stretched later.
        for (qreal ratio : {1.0, 2.0, 3.0}) {
            const QPixmap pm = image.pixmap(QSize(20, 20), Qt::KeepAspectRatio, ratio);
            QVERIFY2(!pm.isNull(), name);
            QCOMPARE(pm.devicePixelRatio(), ratio);
            QVERIFY(pm.deviceIndependentSize().width() <= 20.0 && pm.deviceIndependentSize().height() <= 20.0);
            // Only the longer side has to fill the box, because the aspect ratio is kept. At ratio
            // 2 it is 40 pixels, shown as 20.
            QCOMPARE(std::max(pm.width(), pm.height()), int(20 * ratio));
        }
    }
    // Our own drawings are vectors where SVG can be read; the raster stays as the fallback.
    if (QImageReader::supportedImageFormats().contains("svg"))
        QVERIFY(PackageAssetImage(QStringLiteral("assets/images/icon_back.png")).path().endsWith(".svg"));
    QVERIFY(!PackageAssetImage(QStringLiteral("assets/images/icon_back.png")).icon().isNull());
}

void TestLook::toastUsesItsWidthWithoutLoneCharacters()
{
    WindowFixture fx;
    const QString message = QStringLiteral("网络连接失败，请检查网络设置后重试，或切换到家庭网络后再上传文件");
    CommonToast::show(message);
    auto *label = findNamed<QLabel>(CommonToast::current(), "commonToastText");
    QVERIFY(label);
    // The limit is the window less 40 on each side; a two-line message takes most of it.
    QVERIFY2(label->width() > 250 && label->width() <= 295, qPrintable(QString::number(label->width())));
    QVERIFY(CommonToast::current()->width() <= 375);
    // Wraps the message again at the width the label really got, to learn the line count and how
    // many characters ended up on the last line.
    const WrapWidth::Lines lines = WrapWidth::wrap(message, label->font(), label->width());
    QCOMPARE(lines.count, 2);
    QVERIFY(lines.lastLength >= 3);

    // A text that would leave one character on its last line at full width is wrapped a little
    // narrower instead, with the same number of lines.
    const QFont font = label->font();
    QString text;
    // The length depends on the font, so it is found by trying. With characters 14 wide, 21 of
    // them take 294 of the 295 pixels, and 22 is the first length that leaves one alone.
    for (int n = 1; n < 60; ++n) {
        const QString candidate = QString(n, QChar(u'文'));
        const WrapWidth::Lines atMax = WrapWidth::wrap(candidate, font, 295);
        if (atMax.count == 2 && atMax.lastLength == 1) {
            text = candidate;
            break;
        }
    }
    // Stops here if no length matched, since the checks below would say nothing about an empty
    // text.
    QVERIFY(!text.isEmpty());
    const int width = WrapWidth::avoidingLoneLast(text, font, 295);
    // In the same example the width must drop below 280: then 19 characters go on the first line
    // and 3 on the second, where 20 would leave only 2.
    QVERIFY(width < 295);
    const WrapWidth::Lines narrowed = WrapWidth::wrap(text, font, width);
    QCOMPARE(narrowed.count, 2);
    QVERIFY(narrowed.lastLength >= 3);
    // A text that fits stays on one line at its own width.
    QVERIFY(WrapWidth::avoidingLoneLast(QStringLiteral("已加入上传列表"), font, 295) < 150);
}

void TestLook::listTitleAboveSubtitleInSize()
{
    WindowFixture fx;
    auto *title = new QLabel(QStringLiteral("照片.jpg"));
    auto *subtitle = new QLabel(QStringLiteral("2024-06-01 12:00"));
    auto *own = new QLabel(QStringLiteral("自定字号"));
    // Set before the tile receives the label, so the last check can tell whether the tile replaced
    // it.
    own->setFont(WidgetStyle::makeFont(20));
    CommonListTile tile(QMargins(), nullptr, subtitle, QColor(Qt::white), title);
    CommonListTile custom(QMargins(), nullptr, nullptr, QColor(Qt::white), own);
    QVERIFY(title->font().pixelSize() > subtitle->font().pixelSize());
    // pixelSize() is -1 for a font sized in points, so this also shows that the title's size is
    // set in pixels.
    QCOMPARE(title->font().pixelSize(), 16);
    // A caller's own font is kept.
    QCOMPARE(own->font().pixelSize(), 20);
}

void TestLook::hintTitleSemiboldAndApart()
{
    WindowFixture fx;
    DialogRoute *route =
        HintUtil::alertTwoOptions(fx.window.get(), QStringLiteral("关闭相册备份"), QStringLiteral("确定关闭吗？"), {});
    QVERIFY(fx.openedDialog());
    auto *title = findNamed<QLabel>(route, "hintTitle");
    auto *message = findNamed<QLabel>(route, "hintMessage");
    QVERIFY(title->font().weight() >= QFont::DemiBold);
    QVERIFY(message->font().weight() < QFont::DemiBold);
    // Both rectangles are relative to the parent, so the labels must share one. QRect::bottom() is
    // the last row inside: a title in rows 0 to 19 and a message starting at 27 give 8, with seven
    // empty rows between.
    QVERIFY(message->geometry().top() - title->geometry().bottom() >= 8);
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"
