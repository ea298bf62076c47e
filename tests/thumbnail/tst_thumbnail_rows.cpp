// Thumbnails painted by list rows, offscreen: a folder row whose load failed asks again when the
// rows are built anew (and stops once it has its picture), and transfer rows show the pictures of
// their local files in place of the type icon.
#include "thumbnail_fixture.h"
#include "tests/support/test_login.h"

#include "tests/support/fake_nas_disk.h"

#include <filelist/internal/page/mixin/file_item_build_mx.h>
#include <list_kit/list_rows.h>
#include <filelist/internal/page/file_select/file_select_item_delegate.h>
#include <filelist/internal/page/mixin/file_list_model.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/file_select_notifier.h>
#include <transport/internal/transfer_list_delegate.h>
#include <transport/internal/transfer_list_model.h>
#include <transport/internal/transfer_list_view.h>
#include <transport/internal/transfer_sections.h>

#include <download/download_file_view_model.h>
#include <download/downloader/download_path_util.h>
#include <kit/screen_util.h>
#include <upload/upload_item_vmodel.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {
using Role = testsupport::FakeOperator::Role;

QColor pixelAt(QWidget *viewport, QPoint pos)
{
    return viewport->grab().toImage().pixelColor(pos);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
           std::abs(a.blue() - b.blue()) < 16;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Transfer rows in the finished section, in order; no headers or footers, so entry i is row i.
class RowSections : public TransferSections
{
public:
    QList<QObject *> rows;

    int rowCount(int section) const override { return section == 2 ? int(rows.size()) : 0; }
    QObject *item(int, int row) const override { return rows.at(row); }
    TransferRowData header(int) const override { return {}; }
    bool hasFooter(int) const override { return false; }
    TransferRowData rowData(QObject *, int, bool selectMode) const override
    {
        TransferRowData d;
        d.look = TransferRowData::Look::finished;
        d.name = QStringLiteral("row");
        d.icon = QStringLiteral("assets/images/types/ic_doc.png");
        d.selectMode = selectMode;
        return d;
    }
};
}  // namespace

class TestThumbnailRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failedFolderRowLoadsAgainWhenRebuilt();
    void folderRowsAskAheadAndShowTheirOwnPictures();
    void pickerAndTransferRowsAskAhead();
    void transferRowsShowLocalPictures();
};

void TestThumbnailRows::initTestCase()
{
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
}

void TestThumbnailRows::failedFolderRowLoadsAgainWhenRebuilt()
{
    // The NAS folder behind the control server's protocol relay; it outlives the servers.
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    ThumbnailFixture fx;
    fx.op.install([&disk](testsupport::FakeOperator &o) { disk.install(o.control()); });
    writeFile(nasRoot.path() + QStringLiteral("/pics/a.jpg"), "x");
    FileListVModel vm(QStringLiteral("/pics"), nastest::currentLogin());
    FileItemBuildMx::Host host;
    host.handleNasFileClick = [](const NasFile &) {};
    host.increase = [] {};
    host.retrievePos = [](int) {};
    host.onInteraction = [] {};
    FileItemBuildMx mx(&vm, host);
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    mx.listView()->setParent(&window);
    mx.listView()->setGeometry(window.rect());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoro::waitFor(vm.doRefresh(true));
    QTRY_COMPARE(mx.model()->rowCount(), 1);

    RowThumbnails *rows = mx.delegate()->thumbnails();
    QWidget *viewport = mx.listView()->viewport();
    const QPoint centre = mx.delegate()->iconRect(mx.listView()->visualRect(mx.model()->index(0))).center();
    const auto asked = [&] { return fx.op.transfer().requests(QStringLiteral("/nasforward/getThumbnail")).size(); };

    // No thumbnail on the server yet: the load fails and the row keeps its type icon.
    QTRY_COMPARE_WITH_TIMEOUT(asked(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rows->pendingLoads(), 0, 30000);
    QVERIFY(!near(pixelAt(viewport, centre), Qt::red));
    // Painting the same rows again does not ask again.
    viewport->repaint();
    QCOMPARE(rows->pendingLoads(), 0);

    // The next build of the rows (a reload of the folder) asks again and shows the picture.
    fx.op.putThumbnail(QStringLiteral("/pics/a.jpg"), encodedImage(QSize(64, 64), Qt::red));
    QCoro::waitFor(vm.doRefresh(true));
    QTRY_VERIFY_WITH_TIMEOUT(near(pixelAt(viewport, centre), Qt::red), 30000);
    QCOMPARE(asked(), 2);

    // A success ends the retries: the picture comes from memory on every later build.
    QCoro::waitFor(vm.doRefresh(true));
    viewport->repaint();
    QCOMPARE(rows->pendingLoads(), 0);
    QVERIFY(near(pixelAt(viewport, centre), Qt::red));
    QCOMPARE(asked(), 2);
}

void TestThumbnailRows::folderRowsAskAheadAndShowTheirOwnPictures()
{
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    ThumbnailFixture fx;
    fx.op.install([&disk](testsupport::FakeOperator &o) { disk.install(o.control()); });
    // Three screens of photos, each its own colour.
    constexpr int count = 40;
    const auto colour = [](int i) { return QColor::fromHsv(i * 9, 255, 230); };
    const auto name = [](int i) { return QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < count; ++i) {
        writeFile(nasRoot.path() + QStringLiteral("/pics/") + name(i), "x");
        fx.op.putThumbnail(QStringLiteral("/pics/") + name(i), encodedImage(QSize(64, 64), colour(i)));
    }
    FileListVModel vm(QStringLiteral("/pics"), nastest::currentLogin());
    FileItemBuildMx::Host host;
    host.handleNasFileClick = [](const NasFile &) {};
    host.increase = [] {};
    host.retrievePos = [](int) {};
    host.onInteraction = [] {};
    FileItemBuildMx mx(&vm, host);
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    mx.listView()->setParent(&window);
    mx.listView()->setGeometry(window.rect());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoro::waitFor(vm.doRefresh(true));
    QTRY_COMPARE(mx.model()->rowCount(), count);
    QListView *view = mx.listView();
    QWidget *viewport = view->viewport();
    QTRY_VERIFY(view->indexAt(QPoint(1, viewport->height() - 2)).isValid());
    const int lastVisible = view->indexAt(QPoint(1, viewport->height() - 2)).row();
    QVERIFY(lastVisible + 1 < count);

    const auto askedFor = [&fx](const QString &file) {
        for (const auto &r : fx.thumbnailRequests())
            if (r.queryValue(QStringLiteral("fileName")) == file)
                return true;
        return false;
    };
    // The listing's order decides which photo a row shows.
    const auto photoAt = [&vm](int row) { return vm.getItem(row).value_or(NasFile()).name.value_or(QString()); };
    // Before any scroll, the rows just below the screen are asked for.
    QTRY_VERIFY_WITH_TIMEOUT(askedFor(photoAt(lastVisible + 1)), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(mx.delegate()->thumbnails()->pendingLoads(), 0, 30000);

    // Page by page to the end: every row shows its own picture.
    for (;;) {
        const int first = view->indexAt(QPoint(1, 1)).row();
        int last = view->indexAt(QPoint(1, viewport->height() - 2)).row();
        if (last < 0)
            last = count - 1;
        for (int row = first; row <= last; ++row) {
            const QRect r = view->visualRect(mx.model()->index(row));
            if (!viewport->rect().contains(r))
                continue;  // cut by the screen's edge
            const QPoint centre = mx.delegate()->iconRect(r).center();
            const QString photo = photoAt(row);
            QTRY_VERIFY2_WITH_TIMEOUT(near(pixelAt(viewport, centre), colour(photo.mid(1, 2).toInt())),
                                      qPrintable(photo), 30000);
        }
        QScrollBar *bar = view->verticalScrollBar();
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(std::min(bar->maximum(), bar->value() + viewport->height()));
    }
    // Each picture was fetched once.
    QCOMPARE(fx.thumbnailRequests().size(), count);
}

void TestThumbnailRows::pickerAndTransferRowsAskAhead()
{
    QTemporaryDir nasRoot;
    testsupport::FakeNasDisk disk{nasRoot.path()};
    ThumbnailFixture fx;
    fx.op.install([&disk](testsupport::FakeOperator &o) { disk.install(o.control()); });
    constexpr int count = 40;
    const auto name = [](int i) { return QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < count; ++i) {
        writeFile(nasRoot.path() + QStringLiteral("/pics/") + name(i), "x");
        fx.op.putThumbnail(QStringLiteral("/pics/") + name(i), encodedImage(QSize(64, 64), Qt::green));
    }
    const auto askedFor = [&fx](const QString &file) {
        for (const auto &r : fx.thumbnailRequests())
            if (r.queryValue(QStringLiteral("fileName")) == file)
                return true;
        return false;
    };
    const auto lastVisibleRow = [](QListView *view) {
        return view->indexAt(QPoint(1, view->viewport()->height() - 2)).row();
    };

    // The picker: the photo just below its screen is asked for before any scroll.
    {
        FileSelectNotifier picker(nastest::currentLogin(), FileSelectAction::imageSelect, false,
                                  QStringLiteral("/pics"));
        QWidget window;
        window.resize(kit::ScreenUtil::kDesignSize);
        auto *view = new QListView(&window);
        auto *delegate = new FileSelectItemDelegate(&picker, {}, view);
        view->setItemDelegate(delegate);
        view->setModel(picker.rows());
        view->setGeometry(window.rect());
        delegate->thumbnails()->watch(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoro::waitFor(picker.doRefresh(true));
        QTRY_COMPARE(view->model()->rowCount(), count);
        QTRY_VERIFY(lastVisibleRow(view) >= 0);
        const int below = lastVisibleRow(view) + 1;
        QVERIFY(below < count);
        const QString photo = picker.currentNode()->items.at(below).item.name.value_or(QString());
        QTRY_VERIFY_WITH_TIMEOUT(askedFor(photo), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(delegate->thumbnails()->pendingLoads(), 0, 30000);
    }

    // The transfer list: the upload row just below its screen is loaded before any scroll.
    RowSections sections;
    for (int i = 0; i < count; ++i) {
        const QString local = fx.docs.filePath(QStringLiteral("phone/") + name(i));
        writeFile(local, encodedImage(QSize(64, 64), Qt::blue));
        sections.rows << new UploadItemVModel(uploadRow(QStringLiteral("/up"), name(i), 300, local), QString(), {}, {},
                                              &sections);
    }
    TransferListModel model(&sections);
    model.sync();
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    auto *view = new TransferListView(&window);
    auto *delegate = new TransferListDelegate(user(), view);
    view->setItemDelegate(delegate);
    view->setModel(&model);
    view->setGeometry(window.rect());
    QSignalSpy loaded(delegate->thumbnails(), &RowThumbnails::loaded);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(lastVisibleRow(view) >= 0);
    const int visible = lastVisibleRow(view) + 1;
    QVERIFY(visible < count);
    // Every visible row and at least the next one load without a scroll.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.size() > visible, 30000);
}

void TestThumbnailRows::transferRowsShowLocalPictures()
{
    ThumbnailFixture fx;
    // A finished download of a photo, a download still running, an upload of a photo and an
    // upload of a document.
    const QString red = await(DownloadPathUtil::getDownloadFilePath(QStringLiteral("red.jpg")));
    writeFile(red, encodedImage(QSize(64, 64), Qt::red));
    const QString partial = await(DownloadPathUtil::getDownloadFilePath(QStringLiteral("run.jpg")));
    writeFile(partial, encodedImage(QSize(64, 64), Qt::red));
    const QString blue = fx.docs.filePath(QStringLiteral("phone/blue.png"));
    writeFile(blue, encodedImage(QSize(64, 64), Qt::blue, "png"));
    const QString doc = fx.docs.filePath(QStringLiteral("phone/notes.txt"));
    writeFile(doc, "notes");

    RowSections sections;
    sections.rows << new DownloadFileViewModel(
                         downloadRow(QStringLiteral("/dl/red.jpg"), 900, 2, QStringLiteral("red.jpg")), {}, {},
                         &sections)
                  << new DownloadFileViewModel(
                         downloadRow(QStringLiteral("/dl/run.jpg"), 900, 0, QStringLiteral("run.jpg")), {}, {},
                         &sections)
                  << new UploadItemVModel(uploadRow(QStringLiteral("/up"), QStringLiteral("blue.png"), 300, blue),
                                          QString(), {}, {}, &sections)
                  << new UploadItemVModel(uploadRow(QStringLiteral("/up"), QStringLiteral("notes.txt"), 5, doc),
                                          QString(), {}, {}, &sections);
    TransferListModel model(&sections);
    model.sync();
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    auto *view = new TransferListView(&window);
    auto *delegate = new TransferListDelegate(user(), view);
    view->setItemDelegate(delegate);
    view->setModel(&model);
    view->setGeometry(window.rect());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(model.rowCount(), 4);

    // The icon box: 15 from the left, 32 square, centred in the row.
    const auto iconCentre = [&](int row) {
        const QRect r = view->visualRect(model.index(row));
        return QPoint(r.left() + 15 + 16, r.top() + r.height() / 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(near(pixelAt(view->viewport(), iconCentre(0)), Qt::red), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(near(pixelAt(view->viewport(), iconCentre(2)), Qt::blue), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(delegate->thumbnails()->pendingLoads(), 0, 30000);
    // A download that has not finished shows its icon even though part of its file is there.
    QVERIFY(!near(pixelAt(view->viewport(), iconCentre(1)), Qt::red));
    QVERIFY(!near(pixelAt(view->viewport(), iconCentre(3)), Qt::red));
    QVERIFY(!near(pixelAt(view->viewport(), iconCentre(3)), Qt::blue));
    // Local pictures ask nothing of the servers.
    QCOMPARE(fx.op.transfer().requestCount(), 0);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestThumbnailRows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thumbnail_rows.moc"
