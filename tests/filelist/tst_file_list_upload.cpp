// The folder page's "+" upload end to end: two files picked through the file picker stand-in go
// through the picker page and the upload manager to the fake NAS folder, and the page re-lists.

#include "tests/upload/upload_fixture.h"

#include <filelist/internal/page/file_list_page.h>
#include <main/internal/route/app_pages.h>
#include <vmodel/file_list_vmodel.h>
#include <widget/dialog/slide_up_panel_holder.h>
#include <widget/global.h>
#include <widget/loading/common_toast.h>
#include <widget/module_window.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/file_picker/file_picker.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Looks through each top-level widget, testing the widget itself before its descendants, since the
// button wanted may sit in a window other than the test's own. A hidden match is passed over and
// the search goes on with the next top-level widget. Null means not there yet, which lets the
// callers poll with QTRY_VERIFY until the widget appears.
QWidget *find(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (QWidget *w = top->objectName() == name ? top : top->findChild<QWidget *>(name); w && w->isVisible())
            return w;
    return nullptr;
}

// Sends the click to the centre of the widget itself. The pointer must not be null, because its
// rect is read first.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

}  // namespace

class TestFileListUpload : public QObject
{
    Q_OBJECT

private slots:
    void plusUploadsTwoPickedFiles();
};

void TestFileListUpload::plusUploadsTwoPickedFiles()
{
    UploadFixture fx(false);
    fx.session.get();
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    CommonToast::followNotices();
    auto window = std::make_unique<QWidget>();
    auto *navigator = new kit::Navigator();
    window->resize(kit::ScreenUtil::kDesignSize);
    (new QVBoxLayout(window.get()))->setContentsMargins(0, 0, 0, 0);
    window->layout()->addWidget(navigator);
    const ModuleWindow::Scope windowScope(window.get());
    navigator->setRoutes(AppPages::routes());
    Global::navigatorKey().attach(navigator);
    // A plain page goes underneath, so the folder page is pushed on top of something, as it would
    // be in use.
    navigator->push(new QWidget, QStringLiteral("/start"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // 3 MiB plus 17 bytes, 3145745 in all, so the size is no round multiple of a block; the name
    // brings a space and non-ASCII characters into the upload path.
    const QString a = fx.makeFile(QStringLiteral("第一个 文件.bin"), 3 * 1024 * 1024 + 17);
    const QString b = fx.makeFile(QStringLiteral("b.txt"), 4000);
    QList<platform::FilePicker::Request> asked;
    // The script answers at once with both files and notes each request. It holds references to
    // locals of this test, so it must be taken out again before they go.
    platform::FilePicker::setScript([&](const platform::FilePicker::Request &request) {
        asked << request;
        return std::optional<QList<platform::PlatformFile>>(
            {{a, QFileInfo(a).fileName(), QFileInfo(a).size()}, {b, QFileInfo(b).fileName(), QFileInfo(b).size()}});
    });

    navigator->pushNamed(QStringLiteral("/filelist"));
    auto *page = qobject_cast<FileListPage *>(navigator->currentWidget());
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("firstListingShown").toBool(), 20000);
    click(page->findChild<QWidget *>(QStringLiteral("fileListAdd")));
    QWidget *entry = nullptr;
    QTRY_VERIFY((entry = find(QStringLiteral("bottomAction2"))));
    // The panel has risen once the slide its holder runs has ended (the animation is then gone).
    SlideUpPanelHolder *holder = nullptr;
    // Climbs from the button through its parents to the nearest holder, the object whose direct
    // child the slide animation is.
    for (QObject *o = entry; o && !holder; o = o->parent()) holder = dynamic_cast<SlideUpPanelHolder *>(o);
    QVERIFY(holder);
    QTRY_VERIFY_WITH_TIMEOUT(!holder->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly), 20000);
    click(entry);
    // "上传文件": any type, several files, compression on.
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked.first().type, platform::FilePicker::Type::any);
    QVERIFY(asked.first().allowMultiple);
    QVERIFY(asked.first().allowCompression);

    // The picker page opens on the folder; confirming uploads there.
    QWidget *confirm = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((confirm = find(QStringLiteral("selectConfirmButton"))), 10000);
    click(confirm);
    // Compares whole contents, so a file that is still partly written keeps the poll going instead
    // of passing.
    QTRY_COMPARE_WITH_TIMEOUT(fx.nasBytes(QStringLiteral("/第一个 文件.bin")), UploadFixture::fileBytes(a), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(fx.nasBytes(QStringLiteral("/b.txt")), UploadFixture::fileBytes(b), 60000);
    // The picker page has to be gone again, with the very same folder page back on top rather than
    // a new one.
    QTRY_COMPARE_WITH_TIMEOUT(navigator->currentWidget(), page, 10000);
    // The folder on screen is listed again with both files.
    const auto listed = [page](const QString &name) {
        // Reads the view model's entries anew at each poll, so it sees the re-listing when it
        // lands.
        for (const auto &entry : page->vmodel()->fileItems())
            if (entry.item.name == name)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(QStringLiteral("第一个 文件.bin")) && listed(QStringLiteral("b.txt")), 60000);

    // Drops the script with its references to this test's locals, then destroys the window while
    // the fixture is still alive.
    platform::FilePicker::setScript({});
    window.reset();
}

QTEST_MAIN(TestFileListUpload)
#include "tst_file_list_upload.moc"
