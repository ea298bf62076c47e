// The picture timeline and the colouring pages through the module's route table, offscreen over
// the fake operator, with real clicks: the timeline's select mode, the select bar's count, a
// deletion confirmed in the prompt (gone from the NAS and the list), and the back rules; the
// colouring page's button grey until the photo is shown, the colouring under the overlay and
// the button that then saves.

#include "../photo/photo_fixture.h"

#include "tests/support/fake_ai_shade_service.h"
#include "tests/support/ui_test_reset.h"
#include <ai_shade/ai_shade_photo_controller.h>
#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <picture/internal/ai_shade/ai_shade_photo_item_page.h>
#include <picture/internal/my_picture/my_picture_group_delegate.h>
#include <picture/my_picture/my_picture_page.h>
#include <picture_data/my_picture/my_picture_controller.h>
#include <protocol/http/file_http_client.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>
#include <widget/refresh/common_refresh_widget.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Looks through the top-level windows too, since a prompt need not be a child of the test window.
// In each window the first widget of that name counts, and if it is hidden the search moves on to
// the next window. The result is null when none is shown, so callers can poll it.
QWidget *findShown(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (QWidget *w = top->objectName() == name ? top : top->findChild<QWidget *>(name); w && w->isVisible())
            return w;
    return nullptr;
}

// Without a position the click goes to the centre. QPoint(0, 0) counts as null as well, so the top
// left corner can't be asked for.
void click(QWidget *widget, QPoint pos = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

// The order of the members matters: the shade service needs the operator inside fx, and the scope
// needs the window, so each must follow what it uses. The navigator is a plain pointer because the
// window owns it once the layout has taken it in.
struct PagesFixture
{
    PhotoFixture fx;
    testsupport::FakeAiShadeService shade{fx.op};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ModuleWindow::Scope windowScope{window.get()};
    kit::Navigator *navigator = new kit::Navigator();

    PagesFixture()
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        CommonToast::followNotices();
        AreaConfig config;
        config.featureList = {QStringLiteral("my_picture"), QStringLiteral("ai_shade")};
        AreaLbsManager::instance().config = config;
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        AuthRepository::instance().setUserStatus(3);
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        // An empty start page lies at the bottom of the stack, so the page under test is pushed
        // above another one, as in the app.
        navigator->push(new QWidget, QStringLiteral("/start"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    ~PagesFixture()
    {
        CustomLoading::dismiss();
        // The window is destroyed here and not left to the member's own destructor, which would
        // run after this body and so after the process-wide state has been reset.
        window.reset();
        nastest::resetUiProcessState();
    }

    template <typename Page>
    Page *current() const
    {
        QWidget *top = navigator->currentWidget();
        // A route may put the page itself on the stack or wrap it in another widget, so the top
        // widget is tried first and then its children. Null means the top page is of another kind.
        if (auto *page = qobject_cast<Page *>(top))
            return page;
        return top ? top->findChild<Page *>() : nullptr;
    }
};

}  // namespace

class TestMyPicturePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FileHttpClient::installSizeMd5Source(); }
    void timelineSelectsAndDeletes();
    void colouringPageButton();
};

void TestMyPicturePages::timelineSelectsAndDeletes()
{
    PagesFixture f;
    const QDateTime base(QDate(2025, 3, 9), QTime(15, 0));
    for (int i = 0; i < 9; ++i) {
        const QString path = QStringLiteral("/相册/%1.jpg").arg(i);
        f.fx.write(path, jpegOf(QSize(64, 48)));
        QFile file(f.fx.local(path));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Integer division makes three days of three photos: 0 to 2 on 9 March, 3 to 5 on the 8th,
        // 6 to 8 on the 7th. One minute less for each index makes 0, 3 and 6 the newest of their
        // days.
        file.setFileTime(base.addDays(-(i / 3)).addSecs(-i * 60), QFileDevice::FileModificationTime);
    }
    f.navigator->pushNamed(QStringLiteral("/myPicture"));
    auto *page = f.current<MyPicturePage>();
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(page->controller()->state(), RefreshState::finish, 20000);
    QCOMPARE(page->controller()->count(), 3);

    // "选择" enters the select mode: the plain list and the bar.
    auto *action = page->findChild<QLabel *>(QStringLiteral("appBarAction"));
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("选择"));
    click(action);
    QVERIFY(page->controller()->selectMode());
    QCOMPARE(action->text(), QStringLiteral("完成"));
    QTRY_COMPARE(page->selectBar()->height(), 44_h);
    QListView *list = page->selectList();
    QTRY_VERIFY(list->isVisible());

    // Tap the check marks of the newest photo of the first two days.
    for (int row = 0; row < 2; ++row) {
        const QRect rowRect = list->visualRect(list->model()->index(row, 0));
        const QRect cell = MyPictureGroupDelegate::cellRect(rowRect, 0);
        // The offsets lead from the cell's lower right corner into its check mark. visualRect()
        // gives viewport coordinates, so the click must go to the viewport and not to the list.
        click(list->viewport(), cell.bottomRight() - QPoint(6_w + 11_w, 18_w + 11_w));
    }
    QCOMPARE(page->controller()->selectCount(), 2);
    auto *checkAll = page->findChild<QPushButton *>(QStringLiteral("myPictureCheckAll"));
    QCOMPARE(checkAll->text().trimmed(), QStringLiteral("已选2"));
    // The names are read before the deletion, because after the reload the same indexes stand for
    // other photos.
    const QString first = page->controller()->at(0)->files.at(0).item->filename.value_or(QString());
    const QString second = page->controller()->at(1)->files.at(0).item->filename.value_or(QString());

    click(page->findChild<QPushButton *>(QStringLiteral("myPictureDelete")));
    QWidget *confirm = nullptr;
    QTRY_VERIFY((confirm = findShown(QStringLiteral("promptConfirm"))));
    click(confirm);
    // The deletion runs asynchronously and its toast marks the end, so the files and the select
    // mode are checked after it has appeared.
    QTRY_COMPARE_WITH_TIMEOUT(CommonToast::lastMessage(), QStringLiteral("删除照片成功"), 20000);
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/相册/") + first)));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/相册/") + second)));
    QVERIFY(!page->controller()->selectMode());
    QCOMPARE(action->text(), QStringLiteral("选择"));
    // The reload shows the seven left.
    QTRY_VERIFY_WITH_TIMEOUT(
        [page] {
            // The macro evaluates its expression again at each poll, so the photos are counted
            // afresh each time. The state is checked along with 9 - 2 = 7 so that a reload still
            // running isn't taken for the result.
            int n = 0;
            for (int g = 0; g < page->controller()->count(); ++g) n += int(page->controller()->at(g)->files.size());
            return n == 7 && page->controller()->state() == RefreshState::finish;
        }(),
        20000);

    // Nothing selected: the delete only says so. The back rule leaves the select mode first.
    page->setSelectMode(true);
    // Replaces the deletion's message, so the text awaited below can only come from the new press.
    CommonToast::show(QString());
    auto *remove = page->findChild<QPushButton *>(QStringLiteral("myPictureDelete"));
    // The select bar slides in from no height; press once its button is on screen.
    QTRY_VERIFY(remove->isVisible() && remove->height() >= remove->sizeHint().height());
    click(remove);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("最少选择1张图片"));
    // False means the page used up the back step by leaving the select mode and must stay open.
    // The second call finds no such mode and answers true, which lets the page close.
    QCOMPARE(QCoro::waitFor(page->handleWindowPop()), std::optional<bool>(false));
    QVERIFY(!page->controller()->selectMode());
    QCOMPARE(QCoro::waitFor(page->handleWindowPop()), std::optional<bool>(true));
}

void TestMyPicturePages::colouringPageButton()
{
    PagesFixture f;
    f.fx.write(QStringLiteral("/老照片/a.jpg"), jpegOf(QSize(320, 240), QColor(128, 128, 128)));
    testsupport::FakeAiShadeService::Scenario slow;
    // The delay keeps the colouring running long enough for the loading overlay to be seen after
    // the click.
    slow.delayMs = 300;
    f.shade.setScenario(slow);
    f.navigator->pushNamed(QStringLiteral("/aiShade"));
    QVERIFY(findShown(QStringLiteral("aiShadeIntroPage")));
    NasFile photo = photoFile(QStringLiteral("/老照片"), QStringLiteral("a.jpg"));
    f.navigator->push(AIShadePhotoItemPage::wrapped(photo, nastest::currentLogin()), QStringLiteral("/aiShade/photo"));
    auto *page = f.current<AIShadePhotoItemPage>();
    QVERIFY(page);
    QPushButton *button = page->actionButton();
    QCOMPARE(button->text(), QStringLiteral("确定着色"));
    // The photo may already have loaded by now, in which case the button needn't be grey. The
    // early click below is skipped for the same reason.
    QVERIFY(button->styleSheet().contains(QStringLiteral("#DDDDDD")) ||
            page->controller()->state() == PhotoState::success);
    // Until the photo shows, the button does nothing.
    if (page->controller()->state() != PhotoState::success) {
        click(button);
        QVERIFY(!CustomLoading::isShow());
    }
    QTRY_COMPARE_WITH_TIMEOUT(page->controller()->state(), PhotoState::success, 20000);
    QTRY_VERIFY(button->styleSheet().contains(QStringLiteral("#109DFF")));

    click(button);
    // Checked without polling: the overlay has to be up by the time the click returns, which
    // leaves no gap for a second press.
    QVERIFY(CustomLoading::isShow());
    QTRY_COMPARE_WITH_TIMEOUT(page->controller()->state(), PhotoState::memorySuccess, 20000);
    QVERIFY(!CustomLoading::isShow());
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("着色成功"));
    QTRY_COMPARE(button->text(), QStringLiteral("保存"));
    QVERIFY(button->styleSheet().contains(QStringLiteral("#109DFF")));
    // One accepted job in total shows that the early press on the grey button sent nothing either.
    QCOMPARE(f.shade.accepted(), 1);
}

// This main creates a QApplication, which the widgets need, unlike the controller tests.
QTEST_MAIN(TestMyPicturePages)
#include "tst_my_picture_pages.moc"
