// Renders the common widgets, one scene per state, on a phone-sized window and saves each as
// <folder>/<scene>@<ratio>x.png. The ratio is the screen's: run it with QT_SCALE_FACTOR=2 for a
// dense screen (scripts/gallery.sh runs both).

#include "home_gallery_scenes.h"
#include "smart_album_scenes.h"

#include <widget/hint/hint_util.h>
#include <widget/internal/permission/permission_desc_banner.h>
#include <widget/permission/permission_proxy.h>
#include <widget/appbar/navigation_bar_back_button.h>
#include <widget/appbar/selection_app_bar.h>
#include <widget/appbar/transparent_app_bar.h>
#include <widget/button/common_state_image.h>
#include <widget/button/icon_state_widget.h>
#include <widget/dialog/animation_dialog.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/input/common_input_dialog.h>
#include <widget/list/common_list_tile.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/internal/loading/custom_loading_indicator.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/page/back_button_widget.h>
#include <widget/page/common_auto_ellipsize_text.h>
#include <widget/page/common_empty_widget.h>
#include <widget/page/common_mask_widget.h>
#include <widget/page/common_network_widget.h>
#include <widget/page/header_progress_indicator.h>
#include <widget/page/icon_tab_item.h>
#include <widget/widget_style.h>
#include "tests/gallery/backup_page_scenes.h"
#include "tests/gallery/wechat_backup_scenes.h"
#include "tests/gallery/gallery_scene.h"
#include "tests/gallery/player_reader_scenes.h"
#include "tests/gallery/halvo_gallery_scenes.h"
#include "web_page_scenes.h"

#include <kit/screen_util.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>
#include <memory>

namespace {

// Waits go through the shared gallerySettle, so scenes here and the loop in main let time pass in
// the same way.
void settle(int ms)
{
    gallerySettle(ms);
}

// A phone page: the status-bar strip, a white app bar with a title, and a list-like grey body,
// so dialogs and toasts are seen over something.
std::unique_ptr<QWidget> makeWindow()
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("galleryWindow"));
    // The selector names this one widget. A rule without it would pass down to the children, and
    // dialogs and labels placed in the window would turn grey too.
    window->setStyleSheet(QStringLiteral("#galleryWindow{background:#f2f2f2;}"));
    window->setAttribute(Qt::WA_StyledBackground);
    // A size in logical pixels. With a scale factor of 2 the layout stays the same and the saved
    // picture has twice the pixels each way.
    window->resize(kit::ScreenUtil::kDesignSize);
    return window;
}

// The label has no parent yet; the tile it is handed to has to take it over.
QLabel *text(const QString &s)
{
    return new QLabel(s);
}

QPixmap asset(const char *name, int size)
{
    return PackageAssetImage(QString::fromUtf8(name)).pixmap(QSize(size, size));
}

// Puts its layout on the window itself. A widget holds one layout, so a scene that lays out the
// window on its own must pass false for overPage, or its column would be refused and its widgets
// left unplaced.
QWidget *pageBody(QWidget *window)
{
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new SelectionAppBar({}, {}, 56, QStringLiteral("我的文件"));
    column->addWidget(bar);
    for (const char *name : {"工作文档", "家庭照片", "旅行视频", "音乐"}) {
        auto *icon = new QLabel;
        icon->setPixmap(asset("assets/images/file/ic_permission_storage.png", 40));
        column->addWidget(new CommonListTile(QMargins(15, 0, 15, 0), icon, text(QStringLiteral("2024-06-01 12:00")),
                                             QColor(Qt::white), text(QString::fromUtf8(name))));
    }
    // Takes up the height that is left, so the four tiles stay together under the bar.
    column->addStretch(1);
    return bar;
}

// Too long for one line of a phone-sized window, so scenes that use it show how a widget wraps or
// shortens text.
const QString kLongTitle =
    QStringLiteral("二〇二四年夏季家庭旅行照片与视频合集（包含海边、山区和城市风景的全部原始文件）.jpg");

// Lists a name, a build step, the milliseconds to settle before the picture, whether the sample
// page lies underneath, and a teardown. Values left out take the defaults of Scene. Nothing is
// built here: the lambdas run later in main, with the window already on screen.
QList<Scene> scenes()
{
    QList<Scene> list;

    list.append({QStringLiteral("input_dialog"), [](QWidget *) {
                     // The dialog is not told its window. It relies on the ModuleWindow::Scope
                     // that main holds while the build step runs.
                     auto *dialog = new CommonInputDialog([](InputResult) {}, QStringLiteral("请输入新文件夹的名称"),
                                                          QStringLiteral("新建文件夹"), QStringLiteral("新建文件夹"));
                     dialog->open();
                 }});
    list.append({QStringLiteral("input_dialog_empty"), [](QWidget *) {
                     // No starting text is given and the last string is empty, the counterpart of
                     // the scene before, which fills both.
                     auto *dialog = new CommonInputDialog([](InputResult) {}, QStringLiteral("请输入新文件夹的名称"),
                                                          std::nullopt, QString());
                     dialog->open();
                 }});
    list.append({QStringLiteral("input_dialog_at_limit"), [](QWidget *window) {
                     // 255 bytes typed, then one more key: the field refuses it and stays at 255.
                     auto *dialog = new CommonInputDialog([](InputResult) {}, std::nullopt,
                                                          QString(250, QChar(u'a')) + QStringLiteral("bcdef"),
                                                          QStringLiteral("重命名"));
                     dialog->open();
                     // Lets the dialog finish opening before a key is sent to its field.
                     settle(250);
                     auto *field = window->findChild<QLineEdit *>(QStringLiteral("inputField"));
                     field->setFocus();
                     // Moves the cursor to the end and drops any selection. With the text
                     // selected, the key would replace it all and the limit would not be reached.
                     field->end(false);
                     // The text is 250 letters plus 5, so this key would be byte 256.
                     QTest::keyClick(field, Qt::Key_X);
                 }});
    list.append({QStringLiteral("input_dialog_long_title"), [](QWidget *) {
                     auto *dialog = new CommonInputDialog([](InputResult) {}, std::nullopt, kLongTitle,
                                                          QStringLiteral("重命名：") + kLongTitle);
                     dialog->open();
                 }});
    list.append({QStringLiteral("alert"), [](QWidget *) {
                     DialogRoute::open(
                         new CommonAlertWidget(QStringLiteral("存储空间不足"),
                                               QStringLiteral("您的硬盘空间不足，无法进行本次上传，请升级套餐"
                                                              "可获得更大的空间容量。")),
                         DialogRoute::Options{});
                 }});
    list.append({QStringLiteral("alert_short_message"), [](QWidget *) {
                     DialogRoute::open(new CommonAlertWidget(QStringLiteral("相册权限未开启"),
                                                             QStringLiteral("照片读写需要开启相册权限，是否前往设置？"),
                                                             QStringLiteral("前往设置")),
                                       DialogRoute::Options{});
                 }});
    list.append({QStringLiteral("alert_long_title"), [](QWidget *) {
                     DialogRoute::open(new CommonAlertWidget(kLongTitle, QStringLiteral("文件已保存。")),
                                       DialogRoute::Options{});
                 }});
    list.append({QStringLiteral("prompt"), [](QWidget *) {
                     DialogRoute::open(
                         new CommonPromptWidget(
                             QStringLiteral("权限设置"),
                             QStringLiteral("还未设置权限，无法上传图片/文件。需您手动设置，是否现在前往设置？"),
                             QStringLiteral("前往")),
                         DialogRoute::Options{});
                 }});
    // The message is left out here and the title in the next scene, so both halves of the prompt
    // are seen on their own.
    list.append({QStringLiteral("prompt_title_only"), [](QWidget *) {
                     DialogRoute::open(
                         new CommonPromptWidget(QStringLiteral("确定删除选中的 3 个文件吗？"), std::nullopt),
                         DialogRoute::Options{});
                 }});
    list.append(
        {QStringLiteral("prompt_message_only"), [](QWidget *) {
             DialogRoute::open(
                 new CommonPromptWidget(std::nullopt, QStringLiteral("修改文件后缀可能导致文件无法打开，确定修改吗？")),
                 DialogRoute::Options{});
         }});
    list.append({QStringLiteral("animation_dialog_entrance"),
                 [](QWidget *window) {
                     // The card comes from a function, so the dialog decides when it is made.
                     AnimationDialog::open(window, [] {
                         return new CommonAlertWidget(QStringLiteral("激活成功"), QStringLiteral("欢迎使用家庭存储"));
                     });
                     // Held half-way through the entrance: the card is small and must keep its corners.
                     settle(30);
                     // If no route or animation is found, the picture is taken of whatever is on
                     // screen.
                     if (DialogRoute *route = DialogRoute::top(window)) {
                         if (auto *animation = route->findChild<QVariantAnimation *>()) {
                             // Paused before the time is set: a running clock would move on during
                             // the settle that follows, and the frame would depend on the
                             // machine's speed. The frame held is at a quarter of the duration, so
                             // 50 ms into a 200 ms animation.
                             animation->pause();
                             animation->setCurrentTime(animation->duration() / 4);
                         }
                     }
                 },
                 60});
    list.append({QStringLiteral("hint_alert"), [](QWidget *window) {
                     HintUtil::alertTwoOptions(
                         window, QStringLiteral("关闭相册备份"),
                         QStringLiteral("关闭后，手机新拍摄的照片将不再自动备份到家庭存储，确定关闭吗？"), {},
                         QStringLiteral("关闭"));
                 }});
    // Stays up until main dismisses it after the picture is saved.
    list.append({QStringLiteral("loading"), [](QWidget *) { CustomLoading::show(); }});
    list.append({QStringLiteral("loading_long_text"),
                 [](QWidget *) { CustomLoading::show(QStringLiteral("正在上传") + kLongTitle); }});
    list.append({QStringLiteral("loading_no_text"), [](QWidget *) { CustomLoading::show(QString()); }});
    list.append({QStringLiteral("loading_gif_card"), [](QWidget *window) {
                     auto *gif = new CustomGifLoadingIndicator(std::nullopt, window);
                     gif->move((window->width() - gif->width()) / 2, 250);
                     // A child added to a window that is already visible stays hidden until it is
                     // shown.
                     gif->show();
                 }});
    list.append(
        {QStringLiteral("toast_short"), [](QWidget *) { CommonToast::show(QStringLiteral("已加入上传列表")); }});
    list.append({QStringLiteral("toast_long"), [](QWidget *) {
                     CommonToast::show(
                         QStringLiteral("网络连接失败，请检查网络设置后重试，或切换到家庭网络后再上传文件"));
                 }});
    // Sits between the short and the long toast in length, near the point where the text would
    // need a second line.
    list.append({QStringLiteral("toast_almost_one_line"), [](QWidget *) {
                     CommonToast::show(QStringLiteral("文件名格式非法，请重新输入，名字中不能含有斜杠字符"));
                 }});
    list.append({QStringLiteral("list_tiles"),
                 [](QWidget *window) {
                     auto *column = new QVBoxLayout(window);
                     column->setContentsMargins(0, 0, 0, 0);
                     // The one-pixel gaps let the window's grey through and look like dividing
                     // lines between the white tiles.
                     column->setSpacing(1);
                     // Makes a new label per call, because a widget can sit in one tile at a time.
                     auto icon = [] {
                         auto *l = new QLabel;
                         l->setPixmap(asset("assets/images/file/ic_permission_storage.png", 40));
                         return l;
                     };
                     // Null for the icon and the subtitle leaves a row with a title alone.
                     column->addWidget(new CommonListTile(QMargins(15, 0, 15, 0), nullptr, nullptr, QColor(Qt::white),
                                                          text(QStringLiteral("只有标题的一行"))));
                     column->addWidget(new CommonListTile(QMargins(15, 0, 15, 0), icon(),
                                                          text(QStringLiteral("2024-06-01 12:00  1.2MB")),
                                                          QColor(Qt::white), text(QStringLiteral("照片.jpg"))));
                     // Both texts are long here, so the picture shows how title and subtitle
                     // behave when neither fits.
                     column->addWidget(new CommonListTile(
                         QMargins(15, 0, 15, 0), icon(),
                         text(QStringLiteral("2024-06-01 12:00  1.2MB  来自 家庭共享空间 / 旅行 / 二〇二四")),
                         QColor(Qt::white), text(kLongTitle)));
                     CommonListTile::Options selected;
                     selected.selected = true;
                     selected.selectedTileColor = QColor(0xE3, 0xF2, 0xFD);
                     column->addWidget(new CommonListTile(QMargins(15, 0, 15, 0), icon(),
                                                          text(QStringLiteral("已选中的一行")), QColor(Qt::white),
                                                          text(QStringLiteral("选中的文件.pdf")), selected));
                     CommonListTile::Options trailing;
                     auto *check = new QLabel;
                     check->setPixmap(asset("assets/images/file/ic_input_clear.png", 20));
                     // The widget at the end of the row competes with the long title for width.
                     trailing.trailing = check;
                     column->addWidget(new CommonListTile(QMargins(15, 0, 15, 0), icon(), text(QStringLiteral("12 项")),
                                                          QColor(Qt::white), text(kLongTitle), trailing));
                     column->addStretch(1);
                 },
                 100, false});
    list.append({QStringLiteral("app_bars"),
                 [](QWidget *window) {
                     auto *column = new QVBoxLayout(window);
                     column->setContentsMargins(0, 0, 0, 0);
                     column->setSpacing(12);
                     // A factory and not a finished button, since the bars below need a button
                     // each, parented to the bar that asks for it.
                     auto actions = [](QWidget *parent) {
                         auto *all = new QPushButton(QStringLiteral("全选"), parent);
                         all->setFlat(true);
                         all->setStyleSheet(QStringLiteral("QPushButton{color:#109DFF;border:none;font-size:16px;}"));
                         return all;
                     };
                     column->addWidget(new SelectionAppBar(actions, {}, 56, QStringLiteral("已选择 3 项")));
                     column->addWidget(new SelectionAppBar(actions, {}, 56, QStringLiteral("已选择：") + kLongTitle));
                     // No title is passed, so the bar is seen with its action alone.
                     column->addWidget(new SelectionAppBar(actions, {}, 56));
                     auto *back = new NavigationBarBackButton;
                     // The host would answer whether to show it; the gallery shows it.
                     if (auto *button = back->findChild<QToolButton *>(QStringLiteral("navigationBarBackButton")))
                         button->show();
                     column->addWidget(new TransparentAppBar(1, back));
                     column->addStretch(1);
                 },
                 100, false});
    list.append({QStringLiteral("tool_bar"),
                 [](QWidget *window) {
                     // Placed by hand with setGeometry, so the window gets no layout and the bar
                     // can sit at the bottom edge.
                     auto *bar = new QWidget(window);
                     bar->setObjectName(QStringLiteral("toolBar"));
                     bar->setStyleSheet(QStringLiteral("#toolBar{background:#1E2026;}"));
                     bar->setAttribute(Qt::WA_StyledBackground);
                     auto *row = new QHBoxLayout(bar);
                     row->setContentsMargins(0, 0, 0, 0);
                     row->setSpacing(0);
                     const char *icon = "assets/images/file/ic_permission_storage.png";
                     row->addWidget(new IconStateWidget(QString::fromUtf8(icon), true, {}, QStringLiteral("下载")));
                     // The false here puts the other state of the button between two that pass
                     // true.
                     row->addWidget(new IconStateWidget(QString::fromUtf8(icon), false, {}, QStringLiteral("重命名")));
                     row->addWidget(new IconStateWidget(QString::fromUtf8(icon), true, {},
                                                        QStringLiteral("转存到云盘的很长标签")));
                     // Eighty pixels high and flush with the bottom: the top edge is the window's
                     // height less 80.
                     bar->setGeometry(0, window->height() - 80, window->width(), 80);
                     auto *states = new QWidget(window);
                     auto *stateRow = new QHBoxLayout(states);
                     QMap<int, QPixmap> images;
                     images.insert(0, asset("assets/images/icon_back.png", 48));
                     // At this point the map holds an image for state 0 alone; the second widget
                     // is made after state 1 has been added.
                     stateRow->addWidget(new CommonStateImage(images, QSize(48, 48)));
                     images.insert(1, asset("assets/images/file/ic_input_clear.png", 48));
                     stateRow->addWidget(new CommonStateImage(images, QSize(48, 48)));
                     states->setGeometry(20, 200, 200, 80);
                     // The window is already visible, so children made now have to be shown
                     // explicitly.
                     bar->show();
                     states->show();
                 },
                 100, false});
    list.append({QStringLiteral("page_empty"),
                 [](QWidget *window) {
                     auto *column = new QVBoxLayout(window);
                     column->setContentsMargins(0, 0, 0, 0);
                     // With the margins at zero the widget gets the whole window and places its
                     // own content in it.
                     column->addWidget(new CommonEmptyWidget(
                         QStringLiteral("暂时没有照片"), QStringLiteral("assets/images/ic_folder_empty.png"),
                         QStringLiteral("您可将照片上传此文件夹，\n系统将为您智能分类")));
                 },
                 100, false});
    list.append({QStringLiteral("page_network"),
                 [](QWidget *window) {
                     auto *column = new QVBoxLayout(window);
                     column->setContentsMargins(0, 0, 0, 0);
                     column->addWidget(new CommonNetworkWidget(
                         QStringLiteral("网络已断开，点击重试"), [] {}, true));
                 },
                 100, false});
    list.append({QStringLiteral("page_small_widgets"),
                 [](QWidget *window) {
                     // A white sheet over the grey window. It carries the column layout itself, so
                     // the widgets share one background.
                     auto *panel = new QWidget(window);
                     panel->setObjectName(QStringLiteral("smallWidgets"));
                     panel->setStyleSheet(QStringLiteral("#smallWidgets{background:white;}"));
                     panel->setAttribute(Qt::WA_StyledBackground);
                     panel->setGeometry(0, 0, window->width(), window->height());
                     auto *column = new QVBoxLayout(panel);
                     column->setContentsMargins(0, 20, 0, 20);
                     column->setSpacing(24);
                     auto *title = new QLabel(QStringLiteral("我的文件"));
                     WidgetStyle::Type::kBarTitle.apply(title);
                     // The same widget is built twice, with and without its back button, to
                     // compare where the title ends up.
                     column->addWidget(new BackButtonWidget(title, true));
                     auto *plainTitle = new QLabel(QStringLiteral("没有返回按钮的标题"));
                     WidgetStyle::Type::kBarTitle.apply(plainTitle);
                     column->addWidget(new BackButtonWidget(plainTitle, false));
                     // The fraction agrees with the label: 9 of 20 is 0.45. Change one and the
                     // picture contradicts itself unless the other follows.
                     column->addWidget(new HeaderProgressIndicator(
                         QColor(0x10, 0x9D, 0xFF), 0.45, QSize(window->width(), 36), QSize(window->width(), 36), [] {
                             auto *label = new QLabel(QStringLiteral("正在移动 9/20"));
                             label->setStyleSheet(QStringLiteral("color:white;"));
                             return label;
                         }));
                     auto *mask = buildMaskWidget([] {});
                     // The alignment keeps the widget at its own size; without it the column would
                     // stretch it to the full width.
                     column->addWidget(mask, 0, Qt::AlignLeft);
                     auto *tiles = new QHBoxLayout;
                     // The last label is longer than a third of the row can comfortably hold, so
                     // it shows how a tab treats text that doesn't fit.
                     for (const char *label : {"上传照片", "上传视频", "新建文件夹很长的名字"})
                         tiles->addWidget(
                             new IconTabItem(QString::fromUtf8(label),
                                             QStringLiteral("assets/images/file/ic_permission_storage.png"), [] {}));
                     column->addLayout(tiles);
                     // One font serves both the coloured parts and the widget as a whole, so the
                     // measured text and the drawn text match.
                     QFont font = WidgetStyle::makeFont(14);
                     // The same text at three shrinking widths, so the picture shows how much is
                     // cut away as room runs out.
                     for (int width : {340, 240, 160}) {
                         auto *ellipsized = new CommonAutoEllipsizeText(
                             {{QStringLiteral("家庭存储/照片/二〇二四年/"), font, QColor(0x99, 0x99, 0x99)},
                              {kLongTitle, font, Qt::black}},
                             font);
                         ellipsized->setFixedWidth(width);
                         column->addWidget(ellipsized, 0, Qt::AlignHCenter);
                     }
                     column->addStretch(1);
                     panel->show();
                 },
                 100, false});
    list.append({QStringLiteral("permission_banner"), [](QWidget *window) {
                     // The fields are optional; a missing one becomes an empty string.
                     const PermissionIntro &intro = PermissionIntro::storage;
                     DialogRoute::Options options;
                     // Alpha is zero, so the page behind the banner is not dimmed.
                     options.barrierColor = 0x00000000;
                     options.barrierDismissible = false;
                     options.durationMs = 200;
                     DialogRoute::open(
                         new PermissionDescBanner(intro.icon.value_or(QString()), intro.title.value_or(QString()),
                                                  intro.description.value_or(QString()), window),
                         options, window);
                 }});
    // The callback captures the list by reference and so must not be called after this function
    // returns. It carries no teardown, so these scenes take the default.
    addWebPageScenes([&list](QString name, std::function<void(QWidget *)> build, int settleMs, bool overPage) {
        list.append({std::move(name), std::move(build), settleMs, overPage});
    });
    // These scenes have a type of their own, so the shared fields are copied over one by one.
    for (const GalleryScene &scene : homeGalleryScenes())
        list.append({scene.name, scene.build, scene.settleMs, scene.overPage});
    return list;
}

}  // namespace

// Takes two optional arguments, the output folder and a filter on scene names. Scenes run one
// after another in the same process, so the end of the loop has to remove whatever a scene left
// outside its window.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath() + QStringLiteral("/gallery");
    // Matches any part of a name: "toast" selects toast_short, toast_long and
    // toast_almost_one_line, among others that contain it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Saving a picture does not create folders, so the path is made first, with any missing
    // parents.
    QDir().mkpath(dir);
    // Set up before the first widget is built, since sizes are scaled from this design size.
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    // A ratio of 2 gives "@2x.png" and 1.5 gives "@1.5x.png", so runs at different ratios can
    // share a folder.
    const QString suffix = QStringLiteral("@%1x.png").arg(app.devicePixelRatio());

    QTextStream out(stdout);
    QList<Scene> all = scenes();
    // The name becomes the file name, so it must be unique across these lists; a second scene with
    // the same name would overwrite the first one's picture.
    all += pageScenes();
    all += cloneScenes();
    all += homePageScenes();
    all += photoScenes();
    all += publicSpaceScenes();
    all += pictureScenes();
    all += backupPageScenes();
    all += smartAlbumScenes();
    all += playerReaderScenes();
    all += halvoScenes();
    all += wechatBackupScenes();
    for (const Scene &scene : all) {
        if (!only.isEmpty() && !scene.name.contains(only))
            continue;
        // A new window per scene, so no layout, child or style carries over.
        auto window = makeWindow();
        if (scene.overPage)
            pageBody(window.get());
        // Names this window as the current one for dialogs, toasts and loading overlays opened
        // without a window. It has to be in place before the build step runs.
        const ModuleWindow::Scope windowScope(window.get());
        window->show();
        // The window is shown and laid out before the build step, which reads its width and height
        // to place things.
        settle(50);
        scene.build(window.get());
        // Time for entrance animations and delayed painting to finish, or to reach the moment the
        // scene wants to show.
        settle(scene.settleMs);
        const QString file = dir + QLatin1Char('/') + scene.name + suffix;
        // Draws the window with its children, so an overlay appears in the picture if it lives
        // inside this window.
        window->grab().save(file);
        out << file << Qt::endl;
        // Runs after the picture is saved and before the window is destroyed: a teardown can still
        // count on the pages and the navigator being alive.
        if (scene.teardown)
            scene.teardown();
        // The overlay and the toast are reached through static calls and not through the scene, so
        // they are removed here for all scenes alike. A leftover could show up in the next
        // picture.
        CustomLoading::dismiss();
        if (QWidget *toast = CommonToast::current())
            toast->deleteLater();
        window.reset();
        // Gives the event loop a moment to carry out deferred deletions before the next window is
        // made.
        settle(10);
    }
    return 0;
}
