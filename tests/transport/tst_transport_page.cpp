// The transfer page offscreen with real clicks: the upload tab over the real upload queue, the
// fake operator (transfer server and NAS relay on one folder) and a real transfer database
// checked with sqlite3; the download tabs over scripted sections.

#include "module/transport/download_list_page.h"
#include "module/transport/transfer_list_delegate.h"
#include "module/transport/transfer_list_model.h"
#include "module/transport/transfer_list_view.h"
#include "module/transport/transport_tab_page.h"
#include "module/transport/upload_list_actions.h"
#include "module/transport/upload_tab_widget.h"
#include "tests/transfer/transfer_fixture.h"
#include "tests/transport/scripted_sections.h"
#include "tests/upload/upload_fixture.h"
#include "tests/widgets/widget_fixture.h"

#include <common/downloader/download_path_util.h>
#include <common/downloader/downloader_imp.h>
#include <common/widget/loading/custom_loading.h>
#include <module/download/download_data_source.h>
#include <module/download/download_manager.h>
#include <module/upload/upload_manager.h>
#include <platform/share_sheet.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {
struct PageFixture
{
    UploadFixture up;  // first in, last out: the servers outlive the page
    WindowFixture window;
    QPointer<ScriptedSections> storage;
    QPointer<ScriptedSections> album;
    TransportTabPage *page = nullptr;

    // managers: the tabs run on the real upload and download managers; otherwise the upload tab
    // runs on the fixture's list and the queue, and the download tabs on scripted sections.
    explicit PageFixture(int index = 1, bool managers = false)
    {
        if (managers) {
            DownloadPathUtil::resetForTest();
            page = new TransportTabPage(index, window.window.get());
            page->setGeometry(window.window->rect());
            page->show();
            return;
        }
        UploadListActions::install(std::make_shared<EngineUploadActions>(up.source.get()));
        DownloadListBinding::setFactory([this](DownloadListTarget target, QObject *parent) {
            auto *s = new ScriptedSections();
            s->setParent(parent);
            s->album = target == DownloadListTarget::album;
            (s->album ? album : storage) = s;
            return s;
        });
        page = new TransportTabPage(index, window.window.get());
        page->setGeometry(window.window->rect());
        page->show();
    }

    ~PageFixture()
    {
        delete page;
        CustomLoading::dismiss();
        DownloaderImp::shared().stopAllTasks();
        DownloadManager::clear();
        UploadManager::clear();
        UploadListActions::install(nullptr);
        DownloadListBinding::setFactory({});
        QTest::qWait(300);
    }

    UploadTabWidget *uploads() const { return static_cast<UploadTabWidget *>(page->tab(1)); }
    DownloadListPage *downloads(int index = 0) const { return static_cast<DownloadListPage *>(page->tab(index)); }

    QString title() const { return findNamed<QLabel>(page, "transferTitle")->text(); }

    // The header of a section in the showing tab's list, "" when hidden.
    static QString header(TransferListModel *model, int section, QString *button = nullptr)
    {
        for (int r = 0; r < model->rowCount(); ++r) {
            const TransferRowData d = model->rowData(r);
            if (d.kind == TransferRowData::Kind::header && d.section == section) {
                if (button)
                    *button = d.buttonTitle;
                return d.title;
            }
        }
        return {};
    }

    static QPoint centreOf(TransferListView *view, int row, const QRect &inside = {})
    {
        view->scrollTo(view->model()->index(row, 0));
        return inside.isEmpty() ? view->visualRect(view->model()->index(row, 0)).center() : inside.center();
    }

    static void click(TransferListView *view, QPoint at)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    static void tapHeaderButton(TransferListView *view, TransferListModel *model, int section)
    {
        for (int r = 0; r < model->rowCount(); ++r) {
            const TransferRowData d = model->rowData(r);
            if (d.kind == TransferRowData::Kind::header && d.section == section) {
                view->scrollTo(model->index(r));
                click(view, TransferListDelegate::headerButtonRect(view->visualRect(model->index(r)), d).center());
                return;
            }
        }
        QFAIL("no such header");
    }

    static void tapTrailing(TransferListView *view, TransferListModel *model, QObject *item)
    {
        const int r = model->rowOf(item);
        QVERIFY(r >= 0);
        view->scrollTo(model->index(r));
        const QRect rect = TransferListDelegate::trailingRect(view->visualRect(model->index(r)), model->rowData(r));
        QVERIFY(!rect.isEmpty());
        click(view, rect.center());
    }

    static void tapRow(TransferListView *view, TransferListModel *model, QObject *item)
    {
        const int r = model->rowOf(item);
        QVERIFY(r >= 0);
        view->scrollTo(model->index(r));
        click(view, view->visualRect(model->index(r)).topLeft() + QPoint(60, 20));
    }

    static void longPress(TransferListView *view, TransferListModel *model, QObject *item)
    {
        const int r = model->rowOf(item);
        QVERIFY(r >= 0);
        view->scrollTo(model->index(r));
        const QPoint at = view->visualRect(model->index(r)).topLeft() + QPoint(60, 20);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(800);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    }

    void pressButton(const char *name) const
    {
        auto *button = findNamed<QPushButton>(page, name);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Each piece waits a little at the transfer server, so a test can act mid-upload.
    void slowPieces(int ms)
    {
        up.op.transfer().setOverride([ms](const testsupport::RecordedRequest &request) -> std::optional<testsupport::FakeResponse> {
            if (request.path.startsWith(testsupport::FakeTransferUpload::kPath))
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return std::nullopt;
        });
    }

    QString uploadRows() const
    {
        return sqliteTool(FileTransferDatabase::getInstance(AuthRepository::instance().account().mobile)->filePath(),
                          QStringLiteral("select file_name, status from upload_model order by file_name"));
    }
};
}  // namespace

class TestTransportPage : public QObject
{
    Q_OBJECT
private slots:
    void opensOnItsTab_data();
    void opensOnItsTab();
    void uploadsMoveThroughSections();
    void failedUploadRetries();
    void selectAndDeleteUploads();
    void selectionModeKeepsTheTab();
    void downloadSectionsAndActions();
    void finishedDownloadShares();
    void realManagersMoveAndDelete();
};

void TestTransportPage::opensOnItsTab_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("tab");
    QTest::newRow("no argument") << 0 << "下载列表";
    QTest::newRow("1") << 1 << "上传列表";
    QTest::newRow("2") << 2 << "保存到相册";
    QTest::newRow("out of range") << 7 << "下载列表";
}

void TestTransportPage::opensOnItsTab()
{
    QFETCH(int, index);
    QFETCH(QString, tab);
    PageFixture f(index);
    QCOMPARE(f.page->getTabList(), QStringList({"下载列表", "上传列表", "保存到相册"}));
    QCOMPARE(f.title(), QStringLiteral("传输列表"));
    for (int i = 0; i < 3; ++i) {
        auto *button = findNamed<QPushButton>(f.page, QStringLiteral("transferTab%1").arg(i).toLatin1().constData());
        QCOMPARE(button->isChecked(), button->text() == tab);
    }
    // Empty lists show their own texts.
    QCOMPARE(findNamed<QLabel>(f.page, "downloadEmpty_storage")->text(), QStringLiteral("暂无下载记录"));
    QCOMPARE(findNamed<QLabel>(f.page, "downloadEmpty_album")->text(), QStringLiteral("暂无保存记录"));
    QCOMPARE(findNamed<QLabel>(f.page, "uploadEmpty")->text(), QStringLiteral("暂无上传记录"));
    QTRY_VERIFY(f.page->tab(f.page->selectState().index)->isVisible());
}

void TestTransportPage::uploadsMoveThroughSections()
{
    PageFixture f(1);
    f.slowPieces(150);
    const QString small = f.up.makeFile(QStringLiteral("small.jpg"), 3 * 1024 * 1024);
    const QString big = f.up.makeFile(QStringLiteral("big %_1.mp4"), 12 * 1024 * 1024 + 7);
    UploadItemVModel *a = f.up.add(small);
    UploadItemVModel *b = f.up.add(big);
    emit f.up.source->changed();
    TransferListModel *model = f.uploads()->listModel();
    TransferListView *view = f.uploads()->listView();
    QTRY_VERIFY(view->isVisible());
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QString button;
    QCOMPARE(PageFixture::header(model, 0, &button), QStringLiteral("正在上传(2)"));
    QCOMPARE(button, QStringLiteral("全部上传"));
    QVERIFY(PageFixture::header(model, 1).isEmpty());
    QVERIFY(PageFixture::header(model, 2).isEmpty());

    PageFixture::tapHeaderButton(view, model, 0);
    QTRY_VERIFY((PageFixture::header(model, 0, &button), button == QStringLiteral("全部暂停")));
    // The running row pauses from its own button; the other keeps its place.
    UploadItemVModel *running = nullptr;
    QTRY_VERIFY((running = a->status() == UploadStatus::uploading ? a : b->status() == UploadStatus::uploading ? b : nullptr));
    QTRY_VERIFY(running->uploadedSize() > 0);
    PageFixture::tapTrailing(view, model, running);
    QTRY_VERIFY(running->status() == UploadStatus::pause);
    QCOMPARE(model->rowData(model->rowOf(running)).trailing, TransferRowData::Trailing::startButton);
    PageFixture::tapTrailing(view, model, running);
    QTRY_VERIFY(UploadFixture::waitFor(a, UploadStatus::finish) && UploadFixture::waitFor(b, UploadStatus::finish));
    QTRY_COMPARE(PageFixture::header(model, 2), QStringLiteral("上传成功(2)"));
    QVERIFY(PageFixture::header(model, 0).isEmpty());
    QCOMPARE(f.up.nasBytes(QStringLiteral("/up/big %_1.mp4")), UploadFixture::fileBytes(big));
    QCOMPARE(f.up.nasBytes(QStringLiteral("/up/small.jpg")), UploadFixture::fileBytes(small));
    // Progress reached the rows as row changes; the list was never rebuilt.
    QVERIFY(changed.count() > 4);
    QCOMPARE(resets.count(), 0);
    QTRY_COMPARE(f.uploadRows(), QStringLiteral("big %_1.mp4|7\nsmall.jpg|7"));
    f.window.screenshot(QStringLiteral("transfer_uploads_finished"));
}

void TestTransportPage::failedUploadRetries()
{
    PageFixture f(1);
    // The phone file is gone at the first try; the retry finds its copy in the upload cache.
    const QString path = f.up.makeFile(QStringLiteral("gone.txt"), 5000);
    const QByteArray bytes = UploadFixture::fileBytes(path);
    UploadItemVModel *item = f.up.add(path);
    emit f.up.source->changed();
    QVERIFY(QFile::remove(path));
    TransferListModel *model = f.uploads()->listModel();
    TransferListView *view = f.uploads()->listView();
    QTRY_VERIFY(view->isVisible());
    PageFixture::tapTrailing(view, model, item);
    QString button;
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(model, 1, &button), QStringLiteral("上传失败(1)"), 60000);
    QCOMPARE(button, QStringLiteral("全部重试"));
    QCOMPARE(model->rowData(model->rowOf(item)).failText, QStringLiteral("上传失败"));
    const QString cached = UploadItemVModel::getRealUploadFilePath(path);
    QVERIFY(QDir().mkpath(QFileInfo(cached).path()));
    QFile copy(cached);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(bytes);
    copy.close();
    PageFixture::tapHeaderButton(view, model, 1);
    QVERIFY2(UploadFixture::waitFor(item, UploadStatus::finish, 60000), qPrintable(toString(item->status())));
    QTRY_COMPARE(PageFixture::header(model, 2), QStringLiteral("上传成功(1)"));
    QVERIFY(PageFixture::header(model, 1).isEmpty());
    QCOMPARE(f.up.nasBytes(QStringLiteral("/up/gone.txt")), bytes);
}

void TestTransportPage::selectAndDeleteUploads()
{
    PageFixture f(1);
    QList<UploadItemVModel *> items;
    for (int i = 0; i < 3; ++i) items << f.up.add(f.up.makeFile(QStringLiteral("f%1.txt").arg(i), 1000));
    emit f.up.source->changed();
    TransferListModel *model = f.uploads()->listModel();
    TransferListView *view = f.uploads()->listView();
    QTRY_VERIFY(view->isVisible());
    const int normalHeight = view->visualRect(model->index(model->rowOf(items[0]))).height();
    QCOMPARE(normalHeight, 78);

    // A long press enters selection mode with the pressed row ticked.
    PageFixture::longPress(view, model, items[0]);
    QTRY_VERIFY(f.page->selectState().isSelectMode);
    QCOMPARE(f.title(), QStringLiteral("选择了1个文件"));
    QVERIFY(items[0]->isSelected());
    QTRY_COMPARE(view->visualRect(model->index(model->rowOf(items[0]))).height(), 70);
    PageFixture::tapRow(view, model, items[1]);
    QCOMPARE(f.title(), QStringLiteral("选择了2个文件"));
    QCOMPARE(findNamed<QPushButton>(f.page, "transferDeleteButton")->text(), QStringLiteral("删除(2)"));
    QCOMPARE(findNamed<QPushButton>(f.page, "transferAction")->text(), QStringLiteral("全选"));
    f.pressButton("transferAction");
    QCOMPARE(findNamed<QPushButton>(f.page, "transferAction")->text(), QStringLiteral("取消全选"));
    f.pressButton("transferAction");
    QCOMPARE(f.title(), QStringLiteral("选择文件"));
    QVERIFY(!items[0]->isSelected());

    // Nothing selected: the delete bar asks nothing.
    f.pressButton("transferDeleteButton");
    QTest::qWait(100);
    QVERIFY(!DialogRoute::top(f.window.window.get()));

    PageFixture::tapRow(view, model, items[0]);
    PageFixture::tapRow(view, model, items[2]);
    QCOMPARE(f.title(), QStringLiteral("选择了2个文件"));
    // Cancelling the confirmation keeps the selection.
    f.pressButton("transferDeleteButton");
    DialogRoute *route = f.window.openedDialog();
    QVERIFY(route);
    QCOMPARE(route->findChild<QLabel *>(QStringLiteral("promptTitle"))->text(), QStringLiteral("确定要删除选中的文件记录吗？"));
    QTest::mouseClick(route->findChild<QPushButton *>(QStringLiteral("promptCancel")), Qt::LeftButton);
    QTRY_VERIFY(!DialogRoute::top(f.window.window.get()));
    QVERIFY(f.page->selectState().isSelectMode);
    QCOMPARE(f.title(), QStringLiteral("选择了2个文件"));

    f.pressButton("transferDeleteButton");
    route = f.window.openedDialog();
    QVERIFY(route);
    QTest::mouseClick(route->findChild<QPushButton *>(QStringLiteral("promptConfirm")), Qt::LeftButton);
    QTRY_VERIFY(!f.page->selectState().isSelectMode);
    QVERIFY(!CustomLoading::isShow());
    QCOMPARE(f.title(), QStringLiteral("传输列表"));
    QCOMPARE(PageFixture::header(model, 0), QStringLiteral("正在上传(1)"));
    QCOMPARE(model->rowOf(items[1]) >= 0, true);
    QCOMPARE(f.uploadRows(), QStringLiteral("f1.txt|0"));
}

void TestTransportPage::selectionModeKeepsTheTab()
{
    PageFixture f(0);
    f.storage->add(0, QStringLiteral("a.jpg"));
    f.pressButton("transferAction");
    QVERIFY(f.page->selectState().isSelectMode);
    QCOMPARE(f.title(), QStringLiteral("选择文件"));
    f.pressButton("transferTab1");
    QCOMPARE(f.page->selectState().index, 0);
    QVERIFY(findNamed<QPushButton>(f.page, "transferTab0")->isChecked());
    QVERIFY(!findNamed<QPushButton>(f.page, "transferTab1")->isChecked());
    // "取消" leaves selection mode; in normal mode a tab change resets the record.
    f.pressButton("transferLeading");
    QVERIFY(!f.page->selectState().isSelectMode);
    QVERIFY(f.page->isVisible());
    f.pressButton("transferTab2");
    QCOMPARE(f.page->selectState().index, 2);
    QCOMPARE(f.page->selectState().count, 0);
}

void TestTransportPage::downloadSectionsAndActions()
{
    PageFixture f(0);
    ScriptedSections *s = f.storage;
    for (int i = 0; i < 3; ++i) s->add(0, QStringLiteral("d%1.jpg").arg(i));
    ScriptedRow *failed = s->add(1, QStringLiteral("x.jpg"));
    s->add(1, QStringLiteral("y.jpg"));
    DownloadListPage *tab = f.downloads();
    TransferListModel *model = tab->listModel();
    TransferListView *view = tab->listView();
    QTRY_VERIFY(view->isVisible());
    QString button;
    QCOMPARE(PageFixture::header(model, 0, &button), QStringLiteral("正在下载(3)"));
    QCOMPARE(button, QStringLiteral("全部下载"));
    QCOMPARE(PageFixture::header(model, 1), QStringLiteral("下载失败(2)"));
    QVERIFY(PageFixture::header(model, 2).isEmpty());
    PageFixture::tapHeaderButton(view, model, 0);
    s->lists[0].first()->running = true;
    emit s->structureChanged();
    QCOMPARE(PageFixture::header(model, 0, &button), QStringLiteral("正在下载(3)"));
    QCOMPARE(button, QStringLiteral("全部暂停"));
    PageFixture::tapHeaderButton(view, model, 0);
    PageFixture::tapHeaderButton(view, model, 1);
    PageFixture::tapTrailing(view, model, s->lists[0].first());
    PageFixture::tapTrailing(view, model, failed);
    // Outside selection mode a tap on an unfinished row does nothing.
    PageFixture::tapRow(view, model, failed);
    QCOMPARE(s->actions, QStringList({"startAll", "stopAll", "retryAll", "stop d2.jpg", "start x.jpg"}));
    // Progress repaints one row.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    s->tick(s->lists[0].at(1), 0.5);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model->rowData(changed.first().at(0).toModelIndex().row()).progress, 0.5);
    // Long press selects; leaving selection mode unticks everything.
    PageFixture::longPress(view, model, failed);
    QTRY_COMPARE(f.title(), QStringLiteral("选择了1个文件"));
    f.pressButton("transferLeading");
    QVERIFY(!failed->selected);
}

void TestTransportPage::finishedDownloadShares()
{
    PageFixture f(2);
    ScriptedSections *s = f.album;
    ScriptedRow *row = s->add(2, QStringLiteral("p.jpg"));
    row->localPath = QStringLiteral("/l/p.jpg");
    s->add(1, QStringLiteral("q.jpg"));
    DownloadListPage *tab = f.downloads(2);
    TransferListModel *model = tab->listModel();
    TransferListView *view = tab->listView();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(PageFixture::header(model, 1), QStringLiteral("保存失败(1)"));
    QCOMPARE(PageFixture::header(model, 2), QStringLiteral("保存成功(1)"));
    QCOMPARE(model->rowData(model->rowOf(s->lists[1].first())).failText, QStringLiteral("下载失败"));
    platform::ShareSheet::instance().clearRequests();
    PageFixture::tapTrailing(view, model, row);
    DialogRoute *route = f.window.openedDialog();
    QVERIFY(route);
    auto *share = route->findChild<QWidget *>(QStringLiteral("shareMenuShare"));
    QVERIFY(route->findChild<QWidget *>(QStringLiteral("shareMenuCopyPath")));
    QTRY_VERIFY(share->isVisible());
    f.window.screenshot(QStringLiteral("transfer_share_menu"));
    QTest::mouseClick(share, Qt::LeftButton);
    QTRY_COMPARE(platform::ShareSheet::instance().requests().size(), 1);
    QCOMPARE(platform::ShareSheet::instance().requests().first().paths, QStringList{"/l/p.jpg"});
}

void TestTransportPage::realManagersMoveAndDelete()
{
    PageFixture f(1, true);
    QSignalSpy resets(f.uploads()->listModel(), &QAbstractItemModel::modelReset);
    // An upload through the upload manager moves from in progress to finished.
    const QString local = f.up.makeFile(QStringLiteral("photo 1.jpg"), 5 * 1024 * 1024 + 3);
    QDir().mkpath(f.up.nasRoot.path() + QStringLiteral("/up"));
    UploadFileInfo info{QStringLiteral("photo 1.jpg"), QStringLiteral("/up"), local, QFileInfo(local).size(), {}, UploadCategory::manual};
    const QList<UploadTaskResult> results = await(UploadManager::getInstance().addUploadFiles({info}));
    QCOMPARE(results.size(), 1);
    const UploadTaskResult added = results.first();
    QVERIFY(added.success && added.item);
    TransferListModel *upModel = f.uploads()->listModel();
    TransferListView *upView = f.uploads()->listView();
    QTRY_VERIFY(upModel->rowOf(added.item) >= 0);
    Q_UNUSED(upView);
    QVERIFY(UploadFixture::waitFor(added.item, UploadStatus::finish));
    QTRY_COMPARE(PageFixture::header(upModel, 2), QStringLiteral("上传成功(1)"));
    QCOMPARE(f.up.nasBytes(QStringLiteral("/up/photo 1.jpg")), UploadFixture::fileBytes(local));
    QCOMPARE(resets.count(), 0);

    // A download through the download manager, stopped from its row while the server holds the
    // answer back, started again from its row, finished.
    f.pressButton("transferTab0");
    const QByteArray bytes = UploadFixture::fileBytes(local);
    f.up.op.putFile(QStringLiteral("/d/report %_1.pdf"), bytes);
    std::atomic<int> held{0};
    f.up.op.transfer().setOverride([&held](const testsupport::RecordedRequest &request) -> std::optional<testsupport::FakeResponse> {
        if (request.path.startsWith(QStringLiteral("/nasforward/file/shard/put")) && held.fetch_add(1) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return std::nullopt;
    });
    const AddDownloadResult result = await(DownloadManager::shared().addDownloadFile(
        DownloadFileInfo{QStringLiteral("/d/report %_1.pdf"), QStringLiteral("report %_1.pdf"), bytes.size()}, false));
    QVERIFY(result.success);
    DownloadListPage *tab = f.downloads();
    TransferListModel *model = tab->listModel();
    TransferListView *view = tab->listView();
    DownloadDataSource *storage = DownloadManager::shared().getDataSource(DownloadType::storage);
    QTRY_VERIFY(!storage->downloadingList().isEmpty());
    DownloadFileViewModel *vm = storage->downloadingList().first();
    QTRY_VERIFY(view->isVisible() && model->rowOf(vm) >= 0);
    QTRY_VERIFY(vm->isInDownload());
    PageFixture::tapTrailing(view, model, vm);
    QTRY_VERIFY(!vm->isInDownload());
    QCOMPARE(model->rowData(model->rowOf(vm)).trailing, TransferRowData::Trailing::startButton);
    PageFixture::tapTrailing(view, model, vm);
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(model, 2), QStringLiteral("下载成功(1)"), 60000);
    const QString downloaded = await(vm->getLocalFilePath());
    QCOMPARE(UploadFixture::fileBytes(downloaded), bytes);
    const QString db = FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(f.up.op.mobile()));
    QCOMPARE(sqliteTool(db, QStringLiteral("select count(*) from download_files")), QStringLiteral("1"));

    // Select and delete after the confirmation: the row, its database row and its file go.
    PageFixture::longPress(view, model, vm);
    QTRY_COMPARE(f.title(), QStringLiteral("选择了1个文件"));
    f.pressButton("transferDeleteButton");
    DialogRoute *route = f.window.openedDialog();
    QVERIFY(route);
    QTest::mouseClick(route->findChild<QPushButton *>(QStringLiteral("promptConfirm")), Qt::LeftButton);
    QTRY_VERIFY(!f.page->selectState().isSelectMode);
    QTRY_COMPARE(sqliteTool(db, QStringLiteral("select count(*) from download_files")), QStringLiteral("0"));
    QVERIFY(!QFile::exists(downloaded));
    QTRY_VERIFY(findNamed<QLabel>(f.page, "downloadEmpty_storage")->isVisible());
    QCOMPARE(sqliteTool(db, QStringLiteral("select file_name, status from upload_model")), QStringLiteral("photo 1.jpg|7"));
}

QTEST_MAIN(TestTransportPage)
#include "tst_transport_page.moc"
