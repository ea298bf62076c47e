// The transfer page offscreen with real clicks: the upload tab over the real upload queue, the
// fake operator (transfer server and NAS relay on one folder) and a real transfer database
// checked with sqlite3; the download tabs over scripted sections.

#include <transport/internal/download_list_page.h>
#include <transport/internal/transfer_list_delegate.h>
#include <transport/internal/transfer_list_model.h>
#include <transport/internal/transfer_list_view.h>
#include <transport/transport_tab_page.h>
#include <transport/internal/upload_list_actions.h>
#include <transport/internal/upload_tab_widget.h>
#include "tests/support/event_barrier.h"
#include "tests/support/log_text.h"
#include "tests/support/samba_fixture.h"
#include "tests/transfer/transfer_fixture.h"
#include "tests/transport/scripted_sections.h"
#include "tests/upload/upload_fixture.h"
#include "tests/widgets/widget_fixture.h"
#include "tests/support/test_login.h"

#include <core/internal/smb/reachability_probe.h>
#include <core/smb/smb_state_listener.h>
#include <download/download_data_source.h>
#include <download/download_manager.h>
#include <download/downloader/download_path_util.h>
#include <download/internal/downloader/downloader_imp.h>
#include <engine/engine.h>
#include <kit/navigator.h>
#include <kit/ready_task.h>
#include <main/internal/route/app_pages.h>
#include <platform/connectivity.h>
#include <platform/platform_os.h>
#include <platform/share_sheet.h>
#include <plugins/dunmora/native/dunmora_plugin.h>
#include <transfer_base/db/upload_table_operation.h>
#include <transfer_base/internal/db/sqlite_connection.h>
#include <upload/upload_manager.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/window_mx.h>
#include <session/session.h>

#include <QLabel>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QtTest>

#include <limits>
#include <memory>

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
    // scheme: what the operator's servers speak.
    // records: writes the user's records before the upload list loads them.
    // beforeSession (with managers): runs signed in, before the session and the page are made; no
    // list of the fixture's own reads the records first.
    explicit PageFixture(int index = 1, bool managers = false, const QString &scheme = QStringLiteral("http"),
                         const std::function<void()> &records = {}, const std::function<void()> &beforeSession = {})
        : up(!beforeSession, scheme)
    {
        if (beforeSession)
            beforeSession();
        if (records) {
            records();
            up.source = std::make_unique<UploadDataSource>(&AuthRepository::instance().current(), up.session.records(),
                                                           nullptr);
            await(up.source->initialize());
        }
        // Signed in: the upload queue (and, with managers, the managers) of this session.
        up.session.get();
        if (managers) {
            DownloadPathUtil::resetForTest();
            page = new TransportTabPage(&up.session.get(), index, window.window.get());
            page->setGeometry(window.window->rect());
            page->show();
            return;
        }
        UploadListActions::install(std::make_shared<EngineUploadActions>(up.source.get(), up.session.get().uploader()));
        DownloadListBinding::setFactory([this](DownloadListTarget target, QObject *parent) {
            auto *s = new ScriptedSections();
            s->setParent(parent);
            s->album = target == DownloadListTarget::album;
            (s->album ? album : storage) = s;
            return s;
        });
        page = new TransportTabPage(&up.session.get(), index, window.window.get());
        page->setGeometry(window.window->rect());
        page->show();
    }

    ~PageFixture()
    {
        delete page;
        CustomLoading::dismiss();
        up.session.get().downloads().downloader().stopAllTasks();
        up.session.logout();
        UploadListActions::install(nullptr);
        DownloadListBinding::setFactory({});
        // Stopped transfers end in queued calls, then their databases close with deferred deletes;
        // all before the fixture's folders go.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
        QSignalSpy held(view, &TransferListView::longPressed);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(held.wait(10000));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    }

    void pressButton(const char *name) const
    {
        auto *button = findNamed<QPushButton>(page, name);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The transfer server holds every piece behind the returned gate, so a test can act mid-upload.
    std::shared_ptr<testsupport::AnswerGate> holdPieces()
    {
        auto gate = std::make_shared<testsupport::AnswerGate>();
        up.op.transfer().holdAnswers(testsupport::FakeOperator::kUploadPath, gate, std::numeric_limits<int>::max());
        return gate;
    }

    bool showing(const char *name) const
    {
        auto *widget = findNamed<QWidget>(page, name);
        return widget && widget->isVisible();
    }

    QString uploadRows() const
    {
        return sqliteTool(FileTransferDatabase::getInstance(AuthRepository::instance().account().mobile)->filePath(),
                          QStringLiteral("select file_name, status from upload_model order by file_name"));
    }
};
// Another connection holding the write lock of a records file until release(): the records'
// upgrade waits for it (within the connection's busy time-out) where it runs.
class WriteLock
{
public:
    bool take(const QString &file)
    {
        return m_connection.open(file) && m_connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    void release()
    {
        if (m_connection.isOpen())
            m_connection.exec(QStringLiteral("ROLLBACK"));
        m_connection.close();
    }

private:
    SqliteConnection m_connection;
};

// The records as version 2 of the app left them: its tables, the indexes its lists used, a
// finished upload and a finished download; `extra` runs last.
QString writeVersion2(const QString &file, const QString &extra)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    return sqliteTool(
        file,
        QStringLiteral("PRAGMA journal_mode = wal;") + version2Tables() +
            QStringLiteral(
                "CREATE INDEX upload_model_history ON upload_model (status, finish_time, insert_time);"
                "CREATE INDEX download_files_history ON download_files (save_to_album, status_index, "
                "status_update_time);"
                "INSERT INTO upload_model VALUES (1,'/l/a.jpg','/l/a.jpg',5,'jpg','a.jpg','/up',7,'1',10,20,'',NULL,0);"
                "INSERT INTO download_files VALUES (1,'b.pdf','/d/b.pdf',9,'','u1','b.pdf','b.pdf',9,2,100,100,0);"
                "PRAGMA user_version = 2;") +
            extra);
}

}  // namespace

class TestTransportPage : public QObject
{
    Q_OBJECT
private slots:
    void opensOnItsTab_data();
    void opensOnItsTab();
    void uploadsMoveThroughSections();
    void farRowsOfALargePickShowTheirOwnFile();
    void failedUploadRetries();
    void takenNameRowSaysWhyAndRetries();
    void selectAndDeleteUploads();
    void selectionModeKeepsTheTab();
    void historyIsReadAWindowAtATime();
    void downloadSectionsAndActions();
    void finishedDownloadShares();
    void realManagersMoveAndDelete_data() { testsupport::schemeRows(); }
    void realManagersMoveAndDelete();
    void realManagersSectionActions();
    void longNameDownloadsAndSaysShortened();
    void systemBackOnTheRoute_data();
    void systemBackOnTheRoute();
    void smbBannerFollowsTheConnection();
    void listsWaitForTheRecordsUpgrade_data();
    void listsWaitForTheRecordsUpgrade();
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
    const auto pieces = f.holdPieces();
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
    QTRY_VERIFY((running = a->status() == UploadStatus::uploading   ? a
                           : b->status() == UploadStatus::uploading ? b
                                                                    : nullptr));
    // Pieces go out one at a time until the running row has sent one.
    QTRY_VERIFY((pieces->release(), running->uploadedSize() > 0));
    PageFixture::tapTrailing(view, model, running);
    QTRY_VERIFY(running->status() == UploadStatus::pause);
    QCOMPARE(model->rowData(model->rowOf(running)).trailing, TransferRowData::Trailing::startButton);
    PageFixture::tapTrailing(view, model, running);
    pieces->open();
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

void TestTransportPage::farRowsOfALargePickShowTheirOwnFile()
{
    PageFixture f(1, true);
    const auto pieces = f.holdPieces();
    const QString local = f.up.makeFile(QStringLiteral("photo.jpg"), 3 * 1024 * 1024);
    QDir().mkpath(f.up.nasRoot.path() + QStringLiteral("/up"));
    constexpr int kFiles = 600;
    QList<UploadFileInfo> pick;
    for (int i = 0; i < kFiles; ++i)
        pick.append(UploadFileInfo{QStringLiteral("IMG_%1.heic").arg(i),
                                   QStringLiteral("/up"),
                                   local,
                                   3 * 1024 * 1024,
                                   {},
                                   UploadCategory::manual});
    const QList<UploadTaskResult> results = await(f.up.session.get().uploads().addUploadFiles(pick));
    QCOMPARE(results.size(), kFiles);
    TransferListModel *model = f.uploads()->listModel();
    TransferListView *view = f.uploads()->listView();
    QTRY_VERIFY(view->isVisible());
    QTRY_COMPARE(PageFixture::header(model, 0), QStringLiteral("正在上传(%1)").arg(kFiles));
    // The first file runs and sends a piece; the rest wait, each row with its own name, type, size
    // and state, wherever it lies in the list.
    UploadDataSource &source = f.up.session.get().uploads().uploadDataSource();
    UploadItemVModel *first = source.itemFor(results.first().taskId);
    // One piece only: the first file stays running, so the next one keeps waiting.
    pieces->release();
    QTRY_VERIFY(first->uploadedSize() > 0);
    for (int i : {1, kFiles / 2, kFiles - 1}) {
        UploadItemVModel *item = source.itemFor(results.at(i).taskId);
        QVERIFY(item);
        const int r = model->rowOf(item);
        QVERIFY2(r >= 0, qPrintable(QString::number(i)));
        view->scrollTo(model->index(r));
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(model->index(r))));
        const TransferRowData d = model->rowData(r);
        QCOMPARE(d.name, QStringLiteral("IMG_%1.heic").arg(i));
        QCOMPARE(d.trailing, TransferRowData::Trailing::waitingText);
        QCOMPARE(d.progress, 0.0);
        QCOMPARE(item->taskPieces(), QStringLiteral("00"));
        QCOMPARE(item->uploadModelData().fileType, QStringLiteral("heic"));
    }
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

void TestTransportPage::takenNameRowSaysWhyAndRetries()
{
    PageFixture f(1);
    // An edited file goes up into a folder that holds its older version.
    const QString path = f.up.makeFile(QStringLiteral("读我.txt"), 5000);
    const QByteArray bytes = UploadFixture::fileBytes(path);
    const QString older = f.up.nasRoot.path() + QStringLiteral("/up/读我.txt");
    QVERIFY(QDir().mkpath(QFileInfo(older).path()));
    QFile nas(older);
    QVERIFY(nas.open(QIODevice::WriteOnly) && nas.write("the older version") == 17);
    nas.close();
    UploadItemVModel *item = f.up.add(path);
    emit f.up.source->changed();
    TransferListModel *model = f.uploads()->listModel();
    TransferListView *view = f.uploads()->listView();
    QTRY_VERIFY(view->isVisible());
    PageFixture::tapTrailing(view, model, item);
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(model, 1), QStringLiteral("上传失败(1)"), 60000);
    QCOMPARE(model->rowData(model->rowOf(item)).failText, QStringLiteral("上传失败，已有相同名字的文件"));
    QCOMPARE(f.up.nasBytes(QStringLiteral("/up/读我.txt")), QByteArray("the older version"));
    QVERIFY(!QFileInfo::exists(older + QStringLiteral(".crash")));
    f.window.screenshot(QStringLiteral("transfer_upload_name_taken"));
    // The user moves the older file away on the NAS; the retry sends the whole file again.
    QVERIFY(QFile::rename(older, older + QStringLiteral(".old")));
    PageFixture::tapHeaderButton(view, model, 1);
    QVERIFY2(UploadFixture::waitFor(item, UploadStatus::finish, 60000), qPrintable(toString(item->status())));
    QCOMPARE(f.up.nasBytes(QStringLiteral("/up/读我.txt")), bytes);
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
    testsupport::settleEvents();
    QVERIFY(!DialogRoute::top(f.window.window.get()));

    PageFixture::tapRow(view, model, items[0]);
    PageFixture::tapRow(view, model, items[2]);
    QCOMPARE(f.title(), QStringLiteral("选择了2个文件"));
    // Cancelling the confirmation keeps the selection.
    f.pressButton("transferDeleteButton");
    DialogRoute *route = f.window.openedDialog();
    QVERIFY(route);
    QCOMPARE(route->findChild<QLabel *>(QStringLiteral("promptTitle"))->text(),
             QStringLiteral("确定要删除选中的文件记录吗？"));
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

void TestTransportPage::historyIsReadAWindowAtATime()
{
    constexpr int kHistory = 2000;
    const auto name = [](int i) { return QStringLiteral("h%1.jpg").arg(i, 4, 10, QLatin1Char('0')); };
    PageFixture f(1, false, QStringLiteral("http"), [&] {
        QList<UploadModelCompanion> rows;
        for (int i = 0; i < kHistory; ++i)
            rows << UploadModelCompanion::insert(QStringLiteral("/l/a.jpg"), QStringLiteral("/l/a.jpg"), 1000 + i,
                                                 QStringLiteral("jpg"), name(i), QStringLiteral("/up"), 7,
                                                 QStringLiteral("1"), 1000 + i, 5000 + i, QString(), 0);
        FileTransferDatabase *db = FileTransferDatabase::getInstance(AuthRepository::instance().account().mobile);
        QCOMPARE(await(UploadTableOperation::insertAll(db, rows)).size(), kHistory);
    });
    UploadDataSource &source = *f.up.source;
    TransferListModel *model = f.uploads()->listModel();
    TransferListView *view = f.uploads()->listView();
    // The section counts the whole history, and its places are all listed.
    QCOMPARE(PageFixture::header(model, 2), QStringLiteral("上传成功(%1)").arg(kHistory));
    QCOMPARE(model->rowCount(), kHistory + 1);
    // Opening read the rows on screen only: one window, the latest finished first.
    QTRY_COMPARE(model->rowData(1).name, name(kHistory - 1));
    QVERIFY2(source.heldHistoryRows() <= UploadDataSource::kWindowRows,
             qPrintable(QString::number(source.heldHistoryRows())));
    // Scrolling to the end reads the window there, and the ones left behind go.
    QSignalSpy read(&source, &UploadDataSource::rowsRead);
    const auto readTheEnd = [&] {
        // The view lays its rows out in batches: it is scrolled on until it reaches the end.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        return std::any_of(read.cbegin(), read.cend(), [&](const QList<QVariant> &args) {
            return args.at(1).toInt() + args.at(2).toInt() == kHistory;
        });
    };
    QTRY_VERIFY(readTheEnd());
    QCOMPARE(model->rowData(model->rowCount() - 1).name, name(0));
    QVERIFY2(source.heldHistoryRows() <= UploadDataSource::kKeptWindows * UploadDataSource::kWindowRows,
             qPrintable(QString::number(source.heldHistoryRows())));
    // A history row ticked on screen stays ticked once its item has gone, and is deleted with
    // the selection.
    QPointer<UploadItemVModel> last = source.rowAt(UploadFileStatus::uploadSuccess, kHistory - 1);
    QVERIFY(last);
    PageFixture::longPress(view, model, last);
    QTRY_VERIFY(f.page->selectState().isSelectMode);
    QCOMPARE(f.title(), QStringLiteral("选择了1个文件"));
    for (int at : {0, 500, 1000, 1500}) QTRY_VERIFY(source.rowAt(UploadFileStatus::uploadSuccess, at));
    QTRY_VERIFY(!last);
    QCOMPARE(f.title(), QStringLiteral("选择了1个文件"));
    QCOMPARE(source.selectedCount(), 1);
    QCoro::waitFor(source.deleteAllSelectedData());
    QCOMPARE(source.rowCount(UploadFileStatus::uploadSuccess), kHistory - 1);
    QVERIFY(!f.uploadRows().contains(name(0)));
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
    QTRY_COMPARE(changed.count(), 1);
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
    QFETCH(QString, scheme);
    PageFixture f(1, true, scheme);
    QSignalSpy resets(f.uploads()->listModel(), &QAbstractItemModel::modelReset);
    // An upload through the upload manager moves from in progress to finished.
    const QString local = f.up.makeFile(QStringLiteral("photo 1.jpg"), 5 * 1024 * 1024 + 3);
    QDir().mkpath(f.up.nasRoot.path() + QStringLiteral("/up"));
    UploadFileInfo info{QStringLiteral("photo 1.jpg"), QStringLiteral("/up"), local, QFileInfo(local).size(), {},
                        UploadCategory::manual};
    const QList<UploadTaskResult> results = await(f.up.session.get().uploads().addUploadFiles({info}));
    QCOMPARE(results.size(), 1);
    UploadTaskResult added = results.first();
    added.item = f.up.session.get().uploads().uploadDataSource().itemFor(added.taskId);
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
    // The first answer is held until the row's stop has abandoned it.
    auto held = std::make_shared<testsupport::AnswerGate>();
    f.up.op.transfer().holdAnswers(QStringLiteral("/nasforward/file/shard/put"), held, 1);
    const AddDownloadResult result = await(Session::current()->downloads().addDownloadFile(
        DownloadFileInfo{QStringLiteral("/d/report %_1.pdf"), QStringLiteral("report %_1.pdf"), bytes.size()}, false));
    QVERIFY(result.success);
    DownloadListPage *tab = f.downloads();
    TransferListModel *model = tab->listModel();
    TransferListView *view = tab->listView();
    DownloadDataSource *storage = Session::current()->downloads().getDataSource(DownloadType::storage);
    QTRY_VERIFY(!storage->downloadingList().isEmpty());
    DownloadFileViewModel *vm = storage->downloadingList().first();
    QTRY_VERIFY(view->isVisible() && model->rowOf(vm) >= 0);
    QTRY_VERIFY(vm->isInDownload());
    QTRY_VERIFY(f.up.op.transfer().requestCount(QStringLiteral("/nasforward/file/shard/put")) > 0);
    PageFixture::tapTrailing(view, model, vm);
    QTRY_VERIFY(!vm->isInDownload());
    QTRY_VERIFY(held->wasAbandoned());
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
    QCOMPARE(sqliteTool(db, QStringLiteral("select file_name, status from upload_model")),
             QStringLiteral("photo 1.jpg|7"));
}

// A name the NAS accepts but the phone's file system would not take with the download's key
// and suffix: the file is saved under a shortened name and the row says so.
void TestTransportPage::longNameDownloadsAndSaysShortened()
{
    PageFixture f(0, true);
    const QString name = QString(80, QChar(0x6587)) + QStringLiteral(".mp4");
    QCOMPARE(name.toUtf8().size(), 244);
    QByteArray bytes(300000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    f.up.op.putFile(QStringLiteral("/d/") + name, bytes);
    QVERIFY(await(Session::current()->downloads().addDownloadFile(
                      DownloadFileInfo{QStringLiteral("/d/") + name, name, bytes.size()}, false))
                .success);
    DownloadListPage *tab = f.downloads();
    TransferListModel *model = tab->listModel();
    DownloadDataSource *storage = Session::current()->downloads().getDataSource(DownloadType::storage);
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(model, 2), QStringLiteral("下载成功(1)"), 60000);
    DownloadFileViewModel *vm = storage->downloadSuccessList().first();
    const QString local = await(vm->getLocalFilePath());
    QCOMPARE(UploadFixture::fileBytes(local), bytes);
    QVERIFY(QFileInfo(local).fileName().toUtf8().size() <= 255);
    QVERIFY(QFileInfo(local).fileName().endsWith(QStringLiteral(".mp4")));
    QCOMPARE(vm->fileName(), name);
    const TransferRowData row = model->rowData(model->rowOf(vm));
    QCOMPARE(row.name, name);
    QCOMPARE(row.leftText, QStringLiteral("文件名已缩短"));
    f.window.screenshot(QStringLiteral("download_long_name"));
}

// Pause, resume and retry of sections and rows through the page's buttons into the real
// managers: the transfer server slows each piece so the runs can be caught mid-way.
void TestTransportPage::realManagersSectionActions()
{
    PageFixture f(1, true);
    // The transfer server holds the pieces until the section is started again.
    const auto uploadPieces = f.holdPieces();
    auto downloadPieces = std::make_shared<testsupport::AnswerGate>();
    f.up.op.transfer().holdAnswers(QStringLiteral("/nasforward/file/shard/put"), downloadPieces,
                                   std::numeric_limits<int>::max());

    // Uploads: "全部暂停" stops every running upload, "全部上传" starts them again.
    QDir().mkpath(f.up.nasRoot.path() + QStringLiteral("/up"));
    QList<UploadFileInfo> infos;
    for (const QString name : {QStringLiteral("u1.mp4"), QStringLiteral("u2.mp4")}) {
        const QString local = f.up.makeFile(name, 8 * 1024 * 1024 + 11);
        infos << UploadFileInfo{name, QStringLiteral("/up"), local, QFileInfo(local).size(),
                                {},   UploadCategory::manual};
    }
    QList<UploadTaskResult> added = await(Session::current()->uploads().addUploadFiles(infos));
    QCOMPARE(added.size(), 2);
    for (UploadTaskResult &r : added) r.item = Session::current()->uploads().uploadDataSource().itemFor(r.taskId);
    TransferListModel *upModel = f.uploads()->listModel();
    TransferListView *upView = f.uploads()->listView();
    QTRY_VERIFY(upView->isVisible() && upModel->rowOf(added[1].item) >= 0);
    QString button;
    QTRY_VERIFY((PageFixture::header(upModel, 0, &button), button == QStringLiteral("全部暂停")));
    PageFixture::tapHeaderButton(upView, upModel, 0);
    QTRY_VERIFY(added[0].item->status() == UploadStatus::pause && added[1].item->status() == UploadStatus::pause);
    QTRY_VERIFY((PageFixture::header(upModel, 0, &button), button == QStringLiteral("全部上传")));
    uploadPieces->open();
    PageFixture::tapHeaderButton(upView, upModel, 0);
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(upModel, 2), QStringLiteral("上传成功(2)"), 60000);
    for (const UploadFileInfo &info : infos)
        QCOMPARE(f.up.nasBytes(QStringLiteral("/up/") + info.fileName), UploadFixture::fileBytes(*info.localPath));

    // Downloads: the same for the section, then a failed row retried alone and the rest by
    // "全部重试".
    f.pressButton("transferTab0");
    DownloadListPage *tab = f.downloads();
    TransferListModel *model = tab->listModel();
    TransferListView *view = tab->listView();
    DownloadDataSource *storage = Session::current()->downloads().getDataSource(DownloadType::storage);
    QMap<QString, QByteArray> bytes;
    for (const QString name : {QStringLiteral("a.bin"), QStringLiteral("b.bin")}) {
        bytes[name] = UploadFixture::fileBytes(*infos.first().localPath).left(3 * 1024 * 1024) + name.toUtf8();
        f.up.op.putFile(QStringLiteral("/d/") + name, bytes[name]);
        QVERIFY(await(Session::current()->downloads().addDownloadFile(
                          DownloadFileInfo{QStringLiteral("/d/") + name, name, bytes[name].size()}, false))
                    .success);
    }
    QTRY_VERIFY(view->isVisible() && storage->downloadingList().size() == 2);
    QTRY_VERIFY((PageFixture::header(model, 0, &button), button == QStringLiteral("全部暂停")));
    PageFixture::tapHeaderButton(view, model, 0);
    QTRY_VERIFY(!storage->hasDownloadingStatusFile());
    QTRY_VERIFY((PageFixture::header(model, 0, &button), button == QStringLiteral("全部下载")));
    QTRY_COMPARE(PageFixture::header(model, 0), QStringLiteral("正在下载(2)"));
    downloadPieces->open();
    PageFixture::tapHeaderButton(view, model, 0);
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(model, 2), QStringLiteral("下载成功(2)"), 60000);

    // The server refuses the next two downloads once each.
    const auto refused = testsupport::FakeResponse::envelope(500, "null", QStringLiteral("busy"));
    f.up.op.script(testsupport::FakeOperator::Role::Transfer, QStringLiteral("/nasforward/file/shard/put"),
                   {refused, refused});
    for (const QString name : {QStringLiteral("c.bin"), QStringLiteral("d.bin")}) {
        bytes[name] = QByteArray(70000, name.at(0).toLatin1());
        f.up.op.putFile(QStringLiteral("/d/") + name, bytes[name]);
        QVERIFY(await(Session::current()->downloads().addDownloadFile(
                          DownloadFileInfo{QStringLiteral("/d/") + name, name, bytes[name].size()}, false))
                    .success);
        QTRY_VERIFY_WITH_TIMEOUT(storage->downloadingList().isEmpty(), 30000);
    }
    QTRY_COMPARE(PageFixture::header(model, 1, &button), QStringLiteral("下载失败(2)"));
    QCOMPARE(button, QStringLiteral("全部重试"));
    DownloadFileViewModel *first = storage->downloadFailedList().first();
    PageFixture::tapTrailing(view, model, first);
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(model, 2), QStringLiteral("下载成功(3)"), 60000);
    QCOMPARE(PageFixture::header(model, 1), QStringLiteral("下载失败(1)"));
    PageFixture::tapHeaderButton(view, model, 1);
    QTRY_COMPARE_WITH_TIMEOUT(PageFixture::header(model, 2), QStringLiteral("下载成功(4)"), 60000);
    QVERIFY(PageFixture::header(model, 1).isEmpty());
    for (DownloadFileViewModel *vm : storage->downloadSuccessList())
        QCOMPARE(UploadFixture::fileBytes(await(vm->getLocalFilePath())), bytes.value(vm->fileName()));
}

void TestTransportPage::systemBackOnTheRoute_data()
{
    QTest::addColumn<bool>("android");
    QTest::addColumn<bool>("overlayOpen");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("iOS refuses") << false << false << false;
    QTest::newRow("iOS with an overlay entry") << false << true << false;
    QTest::newRow("Android leaves") << true << false << true;
    QTest::newRow("Android closes the overlay entry first") << true << true << false;
}

// "/transfer" from the route table in a real navigator: the phone's back button asks the page's
// guard; the back image always leaves.
void TestTransportPage::systemBackOnTheRoute()
{
    QFETCH(bool, android);
    QFETCH(bool, overlayOpen);
    QFETCH(bool, leaves);
    PageFixture f(0);
    delete f.page;
    f.page = nullptr;
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    int overlaysClosed = 0;
    setPopTopOverlayEntry([&overlaysClosed, overlayOpen] {
        if (overlayOpen)
            ++overlaysClosed;
        return kit::readyTask(overlayOpen);
    });
    kit::Navigator navigator(f.window.window.get());
    navigator.setGeometry(f.window.window->rect());
    navigator.setRoutes(AppPages::routes());
    Global::navigatorKey().attach(&navigator);
    navigator.push(new QWidget, QStringLiteral("/home"));
    navigator.show();
    QVERIFY(navigator.pushNamed(QStringLiteral("/transfer"), 1) != 0);
    auto *page = navigator.currentRoute().page->findChild<TransportTabPage *>();
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    QCOMPARE(page->selectState().index, 1);

    QTest::keyClick(findNamed(page, "transferTitle"), Qt::Key_Back);
    if (leaves) {
        QTRY_COMPARE(navigator.depth(), 1);
    } else {
        testsupport::settleEvents();
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(overlaysClosed, android && overlayOpen ? 1 : 0);
        // Nor in selection mode; there "取消" only leaves the mode, and the back image leaves.
        auto *action = findNamed<QPushButton>(page, "transferAction");
        auto *leading = findNamed<QPushButton>(page, "transferLeading");
        QTest::mouseClick(action, Qt::LeftButton);
        QVERIFY(page->selectState().isSelectMode);
        QTest::keyClick(page, Qt::Key_Back);
        testsupport::settleEvents();
        QCOMPARE(navigator.depth(), 2);
        QTest::mouseClick(leading, Qt::LeftButton);
        QVERIFY(!page->selectState().isSelectMode);
        QCOMPARE(navigator.depth(), 2);
        QTest::mouseClick(leading, Qt::LeftButton);
        QCOMPARE(navigator.depth(), 1);
    }
    setPopTopOverlayEntry({});
}

// The banner over a real SMB connection: sign-in's settings through the dunmora plug-in to a real
// smbd while the phone is on Wi-Fi; it unfolds along the ease-in curve and folds when the phone
// leaves Wi-Fi.
void TestTransportPage::smbBannerFollowsTheConnection()
{
    testsupport::SambaFixture smb;
    QVERIFY2(smb.start(), qPrintable(smb.errorString()));
    engine::Engine engine;
    DunmoraPlugin::registerWith(engine.registrarFor(QStringLiteral("dunmora")));
    engine.setAppLibraryPath(QStringLiteral(NAS_TEST_ENTRY_LIB));
    QVERIFY2(engine.run(QStringLiteral("nasHttpTestEntry")), qPrintable(engine.errorString()));
    ReachabilityProbe::defaults().intervalMs = 20;
    auto &connectivity = platform::Connectivity::instance();
    connectivity.setScripted(platform::NetworkType::mobile);

    PageFixture f(0);
    SMBStateListener &state = f.up.session.get().smb();
    QWidget *banner = findNamed(f.page, "smbBanner");
    QWidget *tabBar = findNamed(f.page, "transferTabBar");
    auto *animation = f.page->findChild<QVariantAnimation *>();
    QVERIFY(banner && tabBar && animation);
    QTRY_VERIFY(tabBar->isVisible());
    const int tabBarTop = tabBar->mapTo(f.page, QPoint()).y();
    QCOMPARE(banner->height(), 0);
    QCOMPARE(f.page->bannerScale(), 0.0);

    // What the page did when the connection was announced (its slot runs before this one).
    bool ranForward = false;
    QObject context;
    QObject::connect(&state, &SMBStateListener::changed, &context, [&] {
        if (!ranForward && state.isConnected() && animation->state() == QAbstractAnimation::Running &&
            animation->direction() == QAbstractAnimation::Forward) {
            ranForward = true;
            animation->pause();
        }
    });
    connectivity.setScripted(platform::NetworkType::wifi);
    await(state.setConnectConf(SMBConnectConf{smb.host(), smb.userName(), smb.password(), QStringLiteral("share")}));
    QVERIFY(state.isConnected());
    QVERIFY(ranForward);
    QCOMPARE(animation->duration(), 200);
    // Halfway through its time the ease-in curve has the banner at about a third of its height.
    animation->setCurrentTime(100);
    const int full = banner->sizeHint().height();
    QVERIFY(qAbs(f.page->bannerScale() - 0.3153) < 0.01);
    QTRY_COMPARE(banner->height(), int(full * f.page->bannerScale() + 0.5));
    animation->resume();
    QTRY_COMPARE(f.page->bannerScale(), 1.0);
    QTRY_COMPARE(banner->height(), full);
    QTRY_COMPARE(tabBar->mapTo(f.page, QPoint()).y(), tabBarTop + full);
    QVERIFY(findNamed<QLabel>(banner, "smbBannerText")->isVisible());
    QCOMPARE(findNamed<QLabel>(banner, "smbBannerText")->text(), QStringLiteral("当前Kestrobel网络，智享极速传输"));
    f.window.screenshot(QStringLiteral("transfer_smb_banner"));

    // Off Wi-Fi the connection goes and the banner folds away; the column moves back up.
    QObject::disconnect(&state, nullptr, &context, nullptr);
    connectivity.setScripted(platform::NetworkType::mobile);
    QVERIFY(!state.isConnected());
    QTRY_COMPARE(f.page->bannerScale(), 0.0);
    QTRY_COMPARE(banner->height(), 0);
    QTRY_COMPARE(tabBar->mapTo(f.page, QPoint()).y(), tabBarTop);

    // A page opened while SMB is up starts folded and unfolds at once.
    connectivity.setScripted(platform::NetworkType::wifi);
    QTRY_VERIFY_WITH_TIMEOUT(state.isConnected(), 20000);
    TransportTabPage second(&f.up.session.get(), 0);
    QTRY_COMPARE(second.bannerScale(), 1.0);
    QCoro::waitFor(state.logout());
    QTRY_COMPARE(second.bannerScale(), 0.0);
    connectivity.setScripted(std::nullopt);
}

void TestTransportPage::listsWaitForTheRecordsUpgrade_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("reason");
    QTest::newRow("upgraded") << QString() << QString();
    // A table where the new list index goes: the upgrade cannot build it.
    QTest::newRow("upgrade fails") << "CREATE TABLE upload_model_list (x);"
                                   << "there is already a table named upload_model_list";
}

// The first start after an update upgrades the user's records (new list indexes: seconds on a
// large file) on a worker: while the upgrade waits for another connection's lock, the UI thread
// turns, with every list saying "加载中...", and the lists show the rows once the file is ready. An upgrade that fails
// is logged with its reason, the lists end their wait empty, and the file stays as it was.
void TestTransportPage::listsWaitForTheRecordsUpgrade()
{
    QFETCH(QString, extra);
    QFETCH(QString, reason);
    const bool fails = !reason.isEmpty();
    testsupport::LogLines log;
    // The records wait for the lock below until it is released, however long a busy machine
    // takes to get there.
    SqliteConnection::setBusyTimeoutMs(24 * 3600 * 1000);
    const auto restoreTimeout =
        qScopeGuard([] { SqliteConnection::setBusyTimeoutMs(SqliteConnection::kDefaultBusyTimeoutMs); });
    WriteLock lock;
    QString file;
    PageFixture f(1, true, QStringLiteral("http"), {}, [&] {
        file = FileTransferDatabase::pathForKey(
            FileTransferDatabase::safeKey(AuthRepository::instance().account().mobile));
        const QString written = writeVersion2(file, extra);
        QVERIFY2(written == QStringLiteral("wal"), qPrintable(written));
        QVERIFY(lock.take(file));
    });
    // A failed check leaves no lock under the fixture's logout, which waits for the records.
    const auto releaseFirst = qScopeGuard([&] { lock.release(); });
    testsupport::settleEvents();
    QVERIFY2(f.showing("uploadLoading"), "the upload list did not wait for the records");
    auto *text = findNamed<QLabel>(findNamed<QWidget>(f.page, "uploadLoading"), "loadingText");
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("加载中..."));
    f.pressButton("transferTab0");
    QVERIFY2(f.showing("downloadLoading_storage"), "the download list did not wait for the records");
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));

    lock.release();
    if (!fails) {
        QTRY_VERIFY(f.showing("downloadList_storage"));
        QCOMPARE(PageFixture::header(f.downloads()->listModel(), 2), QStringLiteral("下载成功(1)"));
        f.pressButton("transferTab1");
        QTRY_VERIFY(f.showing("uploadList"));
        QCOMPARE(PageFixture::header(f.uploads()->listModel(), 2), QStringLiteral("上传成功(1)"));
        QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("3"));
        return;
    }
    QTRY_VERIFY(f.showing("downloadEmpty_storage"));
    f.pressButton("transferTab1");
    QTRY_VERIFY(f.showing("uploadEmpty"));
    QTRY_VERIFY(!log.linesWith({QStringLiteral("transfer database cannot be used"), reason}).isEmpty());
    QVERIFY(!log.linesWith({QStringLiteral("download list load failed"), reason}).isEmpty());
    QVERIFY(!log.linesWith({QStringLiteral("upload records unreadable"), reason}).isEmpty());
    QCOMPARE(sqliteTool(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
    QCOMPARE(sqliteTool(file, QStringLiteral("SELECT file_name FROM upload_model")), QStringLiteral("a.jpg"));
}

QTEST_MAIN(TestTransportPage)
#include "tst_transport_page.moc"
