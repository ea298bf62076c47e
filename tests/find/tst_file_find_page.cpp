// The search page through the module's route table, offscreen over the fake NAS folder, with real
// typing and clicks: submit from the keyboard and from the button, the states' hints, a failure
// and its retry, opening a photo hit, jumping to a hit's folder with the hit highlighted, and the
// selection bars' actions with their messages.

#include "../filelist/nas_fixture.h"

#include "common/route/app_pages.h"
#include "common/widget/button/icon_state_widget.h"
#include "common/widget/dialog/dialog_route.h"
#include "common/widget/global.h"
#include "common/widget/loading/common_toast.h"
#include "common/widget/loading/custom_loading.h"
#include "common/widget/module_window.h"
#include "module/auth/repository/area_lbs_manager.h"
#include "module/filelist/entity/nas_file_list.h"
#include "module/filelist/page/file_list_page.h"
#include "module/filelist/page/mixin/find_item_blink_mx.h"
#include "module/filelist/vmodel/file_list_vmodel.h"
#include "module/filelist/vmodel/file_movement_notifier.h"
#include "module/find/controller/file_find_controller.h"
#include "module/find/file_find_page.h"
#include "module/find/file_find_text_search_widget.h"

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/connectivity.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

void save(QWidget *widget, const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void click(QWidget *widget, QPoint pos = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? widget->rect().center() : pos);
}

QWidget *find(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (QWidget *w = top->objectName() == name ? top : top->findChild<QWidget *>(name); w && w->isVisible())
            return w;
    return nullptr;
}

// Typed as the phone's keyboard would: one key event per character, with its text.
void typeText(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

void touch(const QString &path, const QDateTime &time)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(time, QFileDevice::FileModificationTime);
}

struct FindPageFixture
{
    NasFixture fx;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    kit::Navigator *navigator = new kit::Navigator();

    FindPageFixture()
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        CommonToast::followNotices();
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        AuthRepository::instance().setUserStatus(3);
        platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
        requireFileMovement().setTimings(0, 0);
        window->resize(kit::ScreenUtil::kDesignSize);
        (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
        window->layout()->addWidget(navigator);
        ModuleWindow::setOverride(window.get());
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        navigator->push(new QWidget, QStringLiteral("/start"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
    }

    ~FindPageFixture()
    {
        CustomLoading::dismiss();
        window.reset();
        ModuleWindow::setOverride(nullptr);
    }

    // Seeds /资料: photos, a text and a folder; "海边" names are newest first 1, 2, 3.
    void seed()
    {
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        const QStringList files{QStringLiteral("/资料/海边 1.jpg"), QStringLiteral("/资料/旅行/海边 2.jpg"),
                                QStringLiteral("/资料/海边笔记 3.txt"), QStringLiteral("/资料/other.txt")};
        for (int i = 0; i < files.size(); ++i) {
            fx.write(files.at(i), "data");
            touch(fx.local(files.at(i)), base.addSecs(-i));
        }
    }

    FileFindPage *open(const QString &directory)
    {
        navigator->pushNamed(QStringLiteral("/file/find"), QVariantMap{{QStringLiteral("directory"), directory}});
        QWidget *top = navigator->currentWidget();
        if (!top)
            return nullptr;
        auto *page = qobject_cast<FileFindPage *>(top);
        return page ? page : top->findChild<FileFindPage *>();
    }

    static QRect rowRect(FileFindPage *page, int row)
    {
        return page->listView()->visualRect(page->listView()->model()->index(row, 0));
    }

    static void typeAndSubmit(FileFindPage *page, const QString &text)
    {
        QLineEdit *input = page->searchBox()->input();
        input->setFocus();
        input->selectAll();
        QTest::keyClick(input, Qt::Key_Backspace);
        typeText(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    }
};

QStringList names(FileFindPage *page)
{
    QStringList out;
    for (const auto &entry : page->controller()->results()) out << entry.item.filename.value_or(QString());
    return out;
}

}  // namespace

class TestFileFindPage : public QObject
{
    Q_OBJECT

private slots:
    void typeSubmitAndHints();
    void failureAndRetry();
    void openPhotoHit();
    void jumpToFolderHighlightsTheHit();
    void selectionActions();
};

void TestFileFindPage::typeSubmitAndHints()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    QLineEdit *input = page->searchBox()->input();
    QTRY_VERIFY(input->hasFocus());
    // The button is grey and does nothing without a keyword; the keyboard still submits.
    QWidget *button = find(QStringLiteral("findSearchButton"));
    QVERIFY(button);
    QCOMPARE(button->findChild<QLabel *>()->property("active").toBool(), false);
    const int before = f.fx.op.control().requestCount();
    click(button);
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("搜索关键字不能为空"));
    QCOMPARE(f.fx.op.control().requestCount(), before);
    QCOMPARE(page->controller()->state(), FindState::init);

    typeText(input, QStringLiteral("海边"));
    QCOMPARE(page->controller()->key(), QStringLiteral("海边"));
    QVERIFY(find(QStringLiteral("findSearchClear")));
    QCOMPARE(button->findChild<QLabel *>()->property("active").toBool(), true);
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QCOMPARE(names(page), (QStringList{QStringLiteral("海边 1.jpg"), QStringLiteral("海边 2.jpg"),
                                       QStringLiteral("海边笔记 3.txt")}));
    QTRY_VERIFY(page->listView()->isVisible());
    QCOMPARE(page->listView()->model()->rowCount(), 3);
    QVERIFY(!CustomLoading::isShow());
    // A hit in a sub-folder says where it lies.
    QVERIFY(!page->locationRect(1).isEmpty());
    save(f.window.get(), QStringLiteral("file_find_results"));

    // Nothing found: the hint; the clear button empties the box.
    FindPageFixture::typeAndSubmit(page, QStringLiteral("不存在"));
    QTRY_COMPARE(page->controller()->state(), FindState::empty);
    auto *hint = qobject_cast<QLabel *>(find(QStringLiteral("findHint")));
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("无相关文件，可试试搜别的内容"));
    click(find(QStringLiteral("findSearchClear")));
    QCOMPARE(input->text(), QString());
    QCOMPARE(page->controller()->key(), QString());
    QVERIFY(!find(QStringLiteral("findSearchClear")));
}

void TestFileFindPage::failureAndRetry()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"),
                       {QStringLiteral("12099"), QStringLiteral("Unknown")});
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::error);
    QCOMPARE(qobject_cast<QLabel *>(find(QStringLiteral("findHint")))->text(),
             QStringLiteral("哎呀卡了，重试一下吧～"));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("服务器异常，请稍后再试"));
    save(f.window.get(), QStringLiteral("file_find_error"));

    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"),
                       {QStringLiteral("12051"), QStringLiteral("bad key")});
    click(find(QStringLiteral("findSearchButton")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("搜索关键字非法，请重新输入"));

    f.fx.disk.addFault(QStringLiteral("capacity.nas.cloud.volume.find"),
                       {QStringLiteral("-6"), QStringLiteral("offline")});
    click(find(QStringLiteral("findSearchButton")));
    QTRY_COMPARE(page->controller()->state(), FindState::timeout);
    QCOMPARE(qobject_cast<QLabel *>(find(QStringLiteral("findHint")))->text(),
             QStringLiteral("网络异常，请检查网络后重试～"));

    // The retry is the same button.
    click(find(QStringLiteral("findSearchButton")));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QCOMPARE(page->controller()->count(), 3);
}

void TestFileFindPage::openPhotoHit()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    // The second photo hit opens the gallery over the photo hits only.
    click(page->listView()->viewport(), FindPageFixture::rowRect(page, 0).topLeft() + QPoint(20, 10));
    QTRY_COMPARE(f.navigator->currentRoute().name, QStringLiteral("/preview/photo/gallery"));
    const auto list = f.navigator->currentRoute().arguments.value<NasFileList>();
    QCOMPARE(list.files.size(), 2);
    QCOMPARE(list.index, 0);
    QCOMPARE(list.files.at(1).intactPath(), std::optional<QString>(QStringLiteral("/资料/旅行/海边 2.jpg")));
}

void TestFileFindPage::jumpToFolderHighlightsTheHit()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    const int searches = f.fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.volume.find"));
    click(page->listView()->viewport(), page->locationRect(1).center());
    FileListPage *folder = nullptr;
    QTRY_VERIFY((folder = qobject_cast<FileListPage *>(f.navigator->currentWidget())));
    QCOMPARE(folder->vmodel()->directory(), std::optional<QString>(QStringLiteral("/资料/旅行")));
    QSignalSpy found(folder->blink(), &FindItemBlinkMx::found);
    QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 20000);
    QCOMPARE(folder->vmodel()->getItem(found.first().first().toInt())->name,
             std::optional<QString>(QStringLiteral("海边 2.jpg")));
    // Back on the search page the search runs again.
    f.navigator->pop();
    QTRY_COMPARE(f.fx.disk.methodLog().count(QStringLiteral("capacity.nas.cloud.volume.find")), searches + 1);
    QTRY_COMPARE(page->controller()->state(), FindState::success);
}

void TestFileFindPage::selectionActions()
{
    FindPageFixture f;
    f.seed();
    FileFindPage *page = f.open(QStringLiteral("/资料"));
    QVERIFY(page);
    page->setLongPressMs(100);
    FindPageFixture::typeAndSubmit(page, QStringLiteral("海边"));
    QTRY_COMPARE(page->controller()->state(), FindState::success);
    QTRY_VERIFY(page->listView()->isVisible());
    QListView *view = page->listView();
    const auto title = [] {
        QWidget *label = find(QStringLiteral("selectionTitle"));
        return label ? label->property("text").toString() : QString();
    };
    // The bar's entries in order (classify, download, move, rename, delete): 1 usable, 0 dimmed.
    const auto entries = [] {
        QString out;
        for (const char *name : {"bottomClassify", "bottomDownload", "bottomMove", "bottomRename", "bottomDelete"}) {
            auto *item = qobject_cast<IconStateWidget *>(find(QString::fromLatin1(name)));
            out += !item ? QLatin1Char('-') : item->isItemEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        }
        return out;
    };
    const auto longPress = [&](int row) {
        const QPoint at = FindPageFixture::rowRect(page, row).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        const bool entered = QTest::qWaitFor([page] { return page->controller()->selectMode(); });
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        return entered;
    };
    const auto tap = [&](int row) {
        click(view->viewport(), FindPageFixture::rowRect(page, row).topLeft() + QPoint(20, 10));
    };

    QVERIFY(longPress(0));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    QVERIFY(!find(QStringLiteral("findAppBar")));
    QCOMPARE(entries(), QStringLiteral("11111"));
    tap(2);  // the text file: no classify
    QTRY_COMPARE(title(), QStringLiteral("选择了2个文件"));
    QCOMPARE(entries(), QStringLiteral("01101"));
    // In select mode a tap on the location selects the row.
    click(view->viewport(), page->locationRect(1).center());
    QTRY_COMPARE(title(), QStringLiteral("选择了3个文件"));
    QTRY_COMPARE(find(QStringLiteral("findBottomBar"))->height(), 70);
    save(f.window.get(), QStringLiteral("file_find_select_mode"));
    click(find(QStringLiteral("selectAllButton")));
    QTRY_COMPARE(title(), QStringLiteral("选择文件"));

    // Rename through the bar: the search runs again and shows the new name.
    tap(2);
    QTRY_COMPARE(entries(), QStringLiteral("01111"));
    click(find(QStringLiteral("bottomRename")));
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = qobject_cast<QLineEdit *>(find(QStringLiteral("inputField")))));
    QTRY_VERIFY(DialogRoute::top(f.window.get()) && DialogRoute::top(f.window.get())->progress() >= 1.0);
    field->selectAll();
    field->insert(QStringLiteral("海边日记.txt"));
    click(find(QStringLiteral("inputConfirm")));
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("重命名文件成功"));
    QTRY_VERIFY(!page->controller()->selectMode());
    QTRY_VERIFY2(
        names(page).contains(QStringLiteral("海边日记.txt")) && page->controller()->state() == FindState::success,
        qPrintable(names(page).join(u',') + findStateText(page->controller()->state())));
    QVERIFY(QFile::exists(f.fx.local(QStringLiteral("/资料/海边日记.txt"))));

    // Delete through the bar, after the prompt.
    const int row = int(names(page).indexOf(QStringLiteral("海边 1.jpg")));
    QVERIFY(longPress(row));
    QTRY_COMPARE(title(), QStringLiteral("选择了1个文件"));
    click(find(QStringLiteral("bottomDelete")));
    QWidget *confirm = nullptr;
    QTRY_VERIFY((confirm = find(QStringLiteral("promptConfirm"))));
    click(confirm);
    QTRY_COMPARE(CommonToast::lastMessage(), QStringLiteral("删除文件成功"));
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/资料/海边 1.jpg"))));
    QTRY_VERIFY(!page->controller()->selectMode());
    QTRY_COMPARE(page->controller()->count(), 2);
    QTRY_VERIFY(!CustomLoading::isShow());

    // The system back in select mode leaves select mode and keeps the page.
    QVERIFY(longPress(0));
    QVERIFY(!QCoro::waitFor(page->handleWindowPop()));
    QTRY_VERIFY(!page->controller()->selectMode());
    QTRY_VERIFY(find(QStringLiteral("findAppBar")));
}

QTEST_MAIN(TestFileFindPage)
#include "tst_file_find_page.moc"
