// File sharing in a real offscreen window: the share-sheet stand-in records what is shared, the
// clipboard is Qt's own.

#include "tests/http/http_fixture.h"
#include "tests/support/event_barrier.h"
#include "tests/support/fake_object_storage.h"
#include "tests/widgets/widget_fixture.h"
#include <core/utils/toast_notice.h>
#include <login/repository/auth_repository.h>
#include <protocol/entity/nas_file.h>
#include <transfer_ui/share/share_file_util.h>
#include <widget/page/icon_tab_item.h>

#include <kit/ready_task.h>
#include <platform/share_sheet.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The recorded shares, the toasts and the ShareFileUtil hooks are process-wide: the constructor
// drops requests left by an earlier case, and the destructor takes the hooks out again so that the
// next case starts without them.
struct ShareFixture
{
    WindowFixture window;
    QStringList toasts;
    QMetaObject::Connection toastConnection;

    ShareFixture()
    {
        platform::ShareSheet::instance().clearRequests();
        toastConnection = QObject::connect(&ToastNotice::instance(), &ToastNotice::requested,
                                           [this](const QString &message, int) { toasts << message; });
    }
    ~ShareFixture()
    {
        QObject::disconnect(toastConnection);
        ShareFileUtil::setFinishedDownloads({});
        ShareFileUtil::setSmartAlbumUpload({});
        window.awaitClosedDialogs();  // before the window goes
    }

    // Builds the record of a finished download. The file name is what follows the last slash, so
    // "/b/a.jpg" gives "a.jpg".
    static FinishedDownload record(const QString &remotePath, qint64 size, const QString &local)
    {
        FinishedDownload d;
        d.remoteFilePath = remotePath;
        d.remoteFileName = remotePath.section(QLatin1Char('/'), -1);
        d.fileSize = size;
        d.json = QStringLiteral("{\"remoteFilePath\":\"%1\"}").arg(remotePath);
        // Captured by value, because local refers to the caller's argument, which may be gone by
        // the time the function is called.
        d.localFilePath = [local] { return kit::readyTask(local); };
        return d;
    }

    QWidget *menuEntry(const char *name) const
    {
        DialogRoute *route = window.openedDialog();
        auto *entry = route ? route->findChild<QWidget *>(QLatin1String(name)) : nullptr;
        // An entry can exist before it is visible, so it is waited for. Null means that there is
        // no dialog, no such child, or that it did not become visible within qWaitFor's default
        // timeout.
        if (entry && !QTest::qWaitFor([&] { return entry->isVisible(); }))
            return nullptr;
        return entry;
    }
};

// The path field holds the folder alone; the sharing cases expect folder and name to be matched
// together, so "/a" and "a.jpg" stand for "/a/a.jpg".
NasFile nasFile(const QString &folder, const QString &name, qint64 size)
{
    NasFile f;
    f.name = name;
    f.path = folder;
    f.size = size;
    f.isFile = true;
    return f;
}
}  // namespace

class TestShareFile : public QObject
{
    Q_OBJECT
private slots:
    void shortName_data();
    void shortName();
    void noFinishedDownloadAlerts();
    void finishedDownloadSharedByFullPath();
    void copyPathMenu();
    void shareOnlyMenu();
    void smartAlbumToastFollowsSuccess_data();
    void smartAlbumToastFollowsSuccess();
    void smartAlbumEntryUploads_data();
    void smartAlbumEntryUploads();
    void menuSlidesUpAndDown();
};

void TestShareFile::shortName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // 25 characters stand before the first dot. The first 16, "IMG_20230101_123", are kept, then
    // come three middle dots and the extension.
    QTest::newRow("long first piece") << "IMG_20230101_123456789012.jpg"
                                      << QString::fromUtf8("IMG_20230101_123···.jpg");
    // 35 characters in all, but only one before the first dot, so nothing is cut: the length of
    // the first piece counts, not that of the whole name.
    QTest::newRow("early dot") << "a.very.long.file.name.with.dots.jpg"
                               << "a.very.long.file.name.with.dots.jpg";
    QTest::newRow("20 without dot") << "abcdefghijklmnopqrst"
                                    << "abcdefghijklmnopqrst";
    QTest::newRow("19 characters") << "abcdefghijklmno.txt"
                                   << "abcdefghijklmno.txt";
    QTest::newRow("long without dot") << "abcdefghijklmnopqrstuvwxyz"
                                      << "abcdefghijklmnopqrstuvwxyz";
    // Counted in characters, not UTF-8 bytes: the 16 kept here take 48 bytes.
    QTest::newRow("chinese") << QString::fromUtf8("这是一个非常非常非常非常非常非常长的文件名字.mp4")
                             << QString::fromUtf8("这是一个非常非常非常非常非常非常···.mp4");
}

void TestShareFile::shortName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ShareFileUtil::getMySubName(name), expected);
}

void TestShareFile::noFinishedDownloadAlerts()
{
    ShareFixture f;
    // Same name and size, but another folder: not this file's download.
    ShareFileUtil::setFinishedDownloads(
        [] { return QList<FinishedDownload>{ShareFixture::record("/b/a.jpg", 10, "/l/a.jpg")}; });
    // The call finishes while the alert is still up, so the alert can be examined after the wait
    // and is popped at the end of the case.
    QCoro::waitFor(ShareFileUtil::checkExitAndShare(nasFile("/a", "a.jpg", 10), {}));
    DialogRoute *route = f.window.openedDialog();
    QVERIFY(route);
    QCOMPARE(route->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("文件分享"));
    QCOMPARE(route->findChild<QLabel *>(QStringLiteral("alertContent"))->text(),
             QStringLiteral("文件未下载完成，请下载后进行分享"));
    QVERIFY(platform::ShareSheet::instance().requests().isEmpty());
    route->pop();
}

void TestShareFile::finishedDownloadSharedByFullPath()
{
    ShareFixture f;
    ShareFileUtil::setFinishedDownloads([] {
        // Asked for /a/a.jpg with 10 bytes: the first record has the wrong folder, the second the
        // wrong size, 9, and the last two both match, so the earlier of them, first.jpg, is
        // shared.
        return QList<FinishedDownload>{ShareFixture::record("/b/a.jpg", 10, "/l/b_a.jpg"),
                                       ShareFixture::record("/a/a.jpg", 9, "/l/short.jpg"),
                                       ShareFixture::record("/a/a.jpg", 10, "/l/first.jpg"),
                                       ShareFixture::record("/a/a.jpg", 10, "/l/second.jpg")};
    });
    QCoro::waitFor(ShareFileUtil::checkExitAndShare(nasFile("/a", "a.jpg", 10), {}));
    const auto &requests = platform::ShareSheet::instance().requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().paths, QStringList{"/l/first.jpg"});
    QVERIFY(requests.first().origin.isValid());
    QVERIFY(!DialogRoute::top(f.window.window.get()));
}

void TestShareFile::copyPathMenu()
{
    ShareFixture f;
    QGuiApplication::clipboard()->clear();
    // The space, percent sign, underscore and Chinese characters would expose URL encoding or
    // escaping, as the clipboard must hold the path unchanged.
    const QString path = QStringLiteral("/docs/下载/报告 %_1.pdf");
    ShareFileUtil::popPhotoUploadMenu(QStringLiteral("报告 %_1.pdf"), path, f.window.window.get(), true);
    QWidget *copy = f.menuEntry("shareMenuCopyPath");
    QVERIFY(copy);
    QVERIFY(f.menuEntry("shareMenuShare"));
    QCOMPARE(f.window.openedDialog()->findChild<QLabel *>(QStringLiteral("shareMenuTitle"))->text(),
             QStringLiteral("报告 %_1.pdf"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), path);
    QVERIFY(f.toasts.contains(QStringLiteral("路径复制成功")));
    QTRY_VERIFY(!DialogRoute::top(f.window.window.get()));
    QVERIFY(platform::ShareSheet::instance().requests().isEmpty());
}

void TestShareFile::shareOnlyMenu()
{
    ShareFixture f;
    ShareFileUtil::popPhotoUploadMenu(QStringLiteral("a.pdf"), QStringLiteral("/l/a.pdf"), f.window.window.get(),
                                      false);
    QWidget *share = f.menuEntry("shareMenuShare");
    QVERIFY(share);
    // Checked after the share entry is visible, so the absence is not just that of a menu still
    // being built.
    QVERIFY(!f.window.openedDialog()->findChild<QWidget *>(QStringLiteral("shareMenuCopyPath")));
    QTest::mouseClick(share, Qt::LeftButton);
    QTRY_COMPARE(platform::ShareSheet::instance().requests().size(), 1);
    QCOMPARE(platform::ShareSheet::instance().requests().first().paths, QStringList{"/l/a.pdf"});
    QTRY_VERIFY(!DialogRoute::top(f.window.window.get()));
}

void TestShareFile::smartAlbumToastFollowsSuccess_data()
{
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("upload succeeded") << true;
    QTest::newRow("upload failed") << false;
}

void TestShareFile::smartAlbumToastFollowsSuccess()
{
    QFETCH(bool, succeeds);
    ShareFixture f;
    QStringList uploaded;
    // Replaces the real upload and ends at once with the row's result. It writes to the local list
    // by reference; the fixture's destructor takes the hook out.
    ShareFileUtil::setSmartAlbumUpload([&, succeeds](QString name, QString path) {
        uploaded << name + QLatin1Char('|') + path;
        return kit::readyTask(succeeds);
    });
    ShareFileUtil::popPhotoUploadAiMenu(QStringLiteral("p.jpg"), QStringLiteral("/l/p.jpg"), f.window.window.get(),
                                        &AuthRepository::instance().current());
    QWidget *entry = f.menuEntry("shareMenuSmartAlbum");
    QVERIFY(entry);
    QVERIFY(f.menuEntry("shareMenuShare"));
    QTest::mouseClick(entry, Qt::LeftButton);
    QTRY_VERIFY(!DialogRoute::top(f.window.window.get()));
    QCOMPARE(uploaded, QStringList{"p.jpg|/l/p.jpg"});
    QCOMPARE(f.toasts.contains(QStringLiteral("上传到智能相册成功，请前往首页智能相册入口查看分类结果")), succeeds);
}

void TestShareFile::smartAlbumEntryUploads_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("putStatus");
    QTest::addColumn<int>("puts");
    QTest::addColumn<int>("commits");
    QTest::addColumn<bool>("success");
    for (const QString &scheme : kSchemes) {
        // Starts a row with its scheme, the first column, and returns it so that the caller
        // streams the remaining six values in column order.
        const auto row = [&scheme](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(scheme), name) << scheme;
        };
        row("put and committed") << true << false << 200 << 1 << 1 << true;
        // The bytes are already there, so no put is expected, but the file must still be committed
        // before the upload counts as a success.
        row("album already holds it") << true << true << 200 << 0 << 1 << true;
        // One put is tried and refused with 403, and a refused put must not be followed by a
        // commit.
        row("storage refuses the put") << true << false << 403 << 1 << 0 << false;
    }
    // Without a token neither a put nor a commit is expected, so a single scheme is enough.
    QTest::newRow("no album token") << QStringLiteral("http") << false << false << 200 << 0 << 0 << false;
}

// The real smart-album upload behind the entry: the bytes reach the object storage and the
// success toast waits for the commit.
void TestShareFile::smartAlbumEntryUploads()
{
    QFETCH(QString, scheme);
    QFETCH(bool, token);
    QFETCH(bool, held);
    QFETCH(int, putStatus);
    QFETCH(int, puts);
    QFETCH(int, commits);
    QFETCH(bool, success);
    ShareFixture f;
    HttpFixture http(scheme);  // the object storage made below speaks the same scheme
    testsupport::FakeObjectStorage storage;
    storage.installBroker(http.op);
    testsupport::FakeObjectStorage::Broker broker;
    broker.fileDataExists = held;
    broker.putStatus = putStatus;
    storage.setBroker(broker);
    AuthRepository::instance().setAiAccessToken(token ? QStringLiteral("album-token") : QString());
    QTemporaryDir local;
    const QString path = local.filePath(QStringLiteral("相册 %_1.jpg"));
    // 307207 bytes, 7 past a multiple of 1024. The buffer starts uninitialised, so the loop must
    // fill every byte; its largest product, 307206 * 131 = 40243986, fits an int.
    QByteArray bytes(300 * 1024 + 7, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131) >> 3);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing flushes QFile's buffer, so the upload finds the complete file.
    file.close();

    // This case sets no upload hook, so the entry runs the real upload.
    ShareFileUtil::popPhotoUploadAiMenu(QStringLiteral("相册 %_1.jpg"), path, f.window.window.get(),
                                        &AuthRepository::instance().current());
    QWidget *entry = f.menuEntry("shareMenuSmartAlbum");
    QVERIFY(entry);
    QTest::mouseClick(entry, Qt::LeftButton);
    // The menu stays while the upload runs and closes when it has ended either way.
    QTRY_VERIFY_WITH_TIMEOUT(!DialogRoute::top(f.window.window.get()), 30000);
    const auto sent = storage.puts();
    QCOMPARE(sent.size(), puts);
    if (puts)
        QVERIFY(sent.first().md5Matched && sent.first().body == bytes);
    QCOMPARE(http.op.control().requests(QStringLiteral("/nas/ai/album/commitMultiUploadFile")).size(), commits);
    const QString done = QStringLiteral("上传到智能相册成功，请前往首页智能相册入口查看分类结果");
    QCOMPARE(f.toasts.contains(done), success);
    // The whole list is compared: the one toast sends the user to the home page to authorise the
    // smart album, and no other may appear.
    if (!token)
        QCOMPARE(f.toasts, QStringList{QStringLiteral("请先前往首页，点击智能相册完成授权，再使用该功能")});
    AuthRepository::instance().setAiAccessToken(std::nullopt);
}

void TestShareFile::menuSlidesUpAndDown()
{
    ShareFixture f;
    ShareFileUtil::popPhotoUploadMenu(QStringLiteral("a.pdf"), QStringLiteral("/l/a.pdf"), f.window.window.get(), true);
    DialogRoute *route = DialogRoute::top(f.window.window.get());
    QVERIFY(route);
    QWidget *layer = findNamed(route, "shareMenu");
    // A QPointer, since closing the menu may delete the sheet while the last check still polls it.
    QPointer<QWidget> sheet = findNamed(route, "shareSheet");
    QVERIFY(layer && sheet);
    // It starts one sheet height below its place, fully opaque, and rises to the bottom edge.
    QCOMPARE(sheet->y(), layer->height());
    QVERIFY(!layer->graphicsEffect());
    // QRect::bottom() is y + height - 1, hence the 1: a 200-pixel sheet resting at 400 in a
    // 600-pixel layer has its bottom at 599.
    QTRY_COMPARE(sheet->geometry().bottom(), layer->height() - 1);
    QCOMPARE(sheet->width(), layer->width());
    const int rest = sheet->y();
    QVERIFY(sheet->height() > 100 && rest > 0);
    f.window.screenshot(QStringLiteral("share_menu"));

    // A tap on the sheet itself keeps the menu; a tap above it closes it, and the sheet sinks.
    QTest::mouseClick(findNamed(route, "shareMenuTitle"), Qt::LeftButton);
    testsupport::settleEvents();
    QCOMPARE(DialogRoute::top(f.window.window.get()), route);
    f.window.tap(QPoint(20, 40));
    // top() stops reporting the route right after the tap, although the sheet may still be sliding
    // down.
    QVERIFY(!DialogRoute::top(f.window.window.get()));
    // Passes once the sheet has sunk by more than a quarter of its height, past 450 for a
    // 200-pixel sheet resting at 400, or when it is already deleted, since polling may miss the
    // slide.
    QTRY_VERIFY(!sheet || sheet->y() > rest + sheet->height() / 4);
}

QTEST_MAIN(TestShareFile)
#include "tst_share_file.moc"
