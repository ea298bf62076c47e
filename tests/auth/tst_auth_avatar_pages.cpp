// The avatar page and the crop page in a phone-sized offscreen window with a navigator: zoom,
// cropping a picture into a square JPEG file in the app's crops folder, and leaving without one.

#include "../widgets/widget_fixture.h"

#include "tests/support/event_barrier.h"
#include "tests/support/fake_http_server.h"
#include <auth/internal/page/account_avatar_crop_widget.h>
#include <auth/page/account_avatar_modify_widget.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>

#include <kit/navigator.h>
#include <platform/app_paths.h>
#include <platform/permission/permission_service.h>
#include <platform/platform_os.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QImageReader>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>

namespace {
// Checks for null before the first use, then waits until the widget is visible, since pages and
// sheets may still be opening. A timeout reports the widget's object name.
void click(QWidget *widget)
{
    QVERIFY(widget);
    QTRY_VERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}
}  // namespace

// Every row gets its own folder, window and navigator, so the crops folder starts empty and the
// number of files in it can be compared exactly.
class TestAvatarPages : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void cropMakesSquareJpegFile_data();
    void cropMakesSquareJpegFile();
    void cancelKeepsPicture();
    void failedSaveKeepsPageOpen();
    void savesInOneMillisecondGetTwoNames();
    void doubleTapZoom_data();
    void doubleTapZoom();
    void noAddressShowsBlackPage();
    void networkPictureRetries_data();
    void networkPictureRetries();
    void photoChoiceLeadsToCrop_data();
    void photoChoiceLeadsToCrop();

private:
    // Root of all the app's paths during a row. It holds the source pictures as well as the crops,
    // and has to outlive the window whose pages use them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WindowFixture> m_window;
    // Not deleted here: it is created with the window as its parent and set anew by each init().
    kit::Navigator *m_nav = nullptr;

    QString picture(QSize size, const char *format);
    QStringList cropFiles() const;
    AccountAvatarCropWidget *openCrop(AccountAvatarModifyWidget *avatar, const QString &path);
};

// The path root is moved into the temporary folder before any page exists, so what the pages save
// lands there and not in the real documents folder.
void TestAvatarPages::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    platform::AppPaths::setRoot(m_dir->path());
    m_window = std::make_unique<WindowFixture>();
    m_nav = new kit::Navigator(m_window->window.get());
    m_nav->setGeometry(m_window->window->rect());
    // The only route is an empty page. It lies at the bottom of the stack, so the pages that the
    // tests push have something beneath them.
    m_nav->setRoutes({kit::GetPage{QStringLiteral("/"), [](const kit::Route &) { return new QWidget(); }, {}, {}}});
    m_nav->pushNamed(QStringLiteral("/"));
    m_nav->show();
    // Code that navigates through the global key, not through a pointer, reaches this navigator
    // once it is attached.
    Global::navigatorKey().attach(m_nav);
}

// The window and its pages go first, while their paths are still valid. Then the root is cleared,
// and the folder is removed from disk last.
void TestAvatarPages::cleanup()
{
    CustomLoading::dismiss();
    m_window.reset();  // resets the process state
    platform::AppPaths::setRoot(QString());
    m_dir.reset();
}

// Draws a picture whose top-left quarter is blue and bottom-right quarter red, with the rest
// transparent, so a crop's pixels tell where it was taken. The file is named after the format: a
// second call with the same format overwrites the first file.
QString TestAvatarPages::picture(QSize size, const char *format)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(QPoint(0, 0), size / 2), QColor(0x10, 0x9D, 0xFF));
    p.fillRect(QRect(QPoint(size.width() / 2, size.height() / 2), size / 2), QColor(0xF4, 0x43, 0x36));
    // Painting is ended before the image is written to disk.
    p.end();
    const QString path = m_dir->filePath(QStringLiteral("source.") + QString::fromLatin1(format));
    // QVERIFY returns without a value and so cannot be used in a function that returns a path; a
    // failed write ends the run instead.
    if (!image.save(path, format))
        qFatal("cannot write the source picture");
    return path;
}

// Gives an empty list when the crops folder does not exist yet, so it also serves the tests where
// nothing has been saved.
QStringList TestAvatarPages::cropFiles() const
{
    const QDir folder(AccountAvatarCropWidget::cropsFolder(platform::AppPaths::documentsDir()));
    return folder.entryList(QDir::Files);
}

// Opens the crop page as the avatar page does after a picture was chosen. Returns null when a wait
// times out, so callers have to check the result before using it.
AccountAvatarCropWidget *TestAvatarPages::openCrop(AccountAvatarModifyWidget *avatar, const QString &path)
{
    // The call is started and not awaited, because the test has to work on the crop page while it
    // is open.
    auto running = avatar->toCrop(path);
    AccountAvatarCropWidget *crop = nullptr;
    // The lambda also stores the page it finds. While another page is on top the cast gives null,
    // which counts as not yet.
    if (!QTest::qWaitFor([&] { return (crop = qobject_cast<AccountAvatarCropWidget *>(m_nav->currentWidget())); },
                         5000))
        return nullptr;
    // The page alone is not enough: until the editor has a crop frame there is nothing to measure
    // or save.
    if (!QTest::qWaitFor([&] { return crop->editor()->isVisible() && crop->editor()->cropRect().has_value(); }, 5000))
        return nullptr;
    return crop;
}

// Covers a wide, a tall and a square source in three formats. The result has to be a JPEG in every
// case, whatever the source was.
void TestAvatarPages::cropMakesSquareJpegFile_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("dragCorner");
    QTest::newRow("wide png") << QSize(300, 200) << QByteArray("png") << false;
    QTest::newRow("tall jpeg") << QSize(120, 260) << QByteArray("jpg") << false;
    QTest::newRow("bmp, frame made smaller") << QSize(400, 400) << QByteArray("bmp") << true;
}

void TestAvatarPages::cropMakesSquareJpegFile()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    QFETCH(bool, dragCorner);
    auto *avatar = new AccountAvatarModifyWidget(std::nullopt);
    m_nav->push(avatar, QString());
    // Attached before the crop page opens, so the change is recorded even if it comes before the
    // test starts to wait for it.
    QSignalSpy shown(avatar, &AccountAvatarModifyWidget::pictureChanged);
    AccountAvatarCropWidget *crop = openCrop(avatar, picture(size, format.constData()));
    QVERIFY(crop);
    AvatarCropEditor *editor = crop->editor();
    const int side = std::min(size.width(), size.height());
    // The frame is measured in the picture's own pixels and starts as the largest square that
    // fits: 200 by 200 for the 300 by 200 source, 120 by 120 for the 120 by 260 one.
    QCOMPARE(editor->cropRect()->size(), QSize(side, side));
    if (dragCorner) {
        // Pull the bottom-right corner up and left: the frame shrinks and stays square.
        const QRect frame = *editor->cropRect();
        // A square picture fills its frame: the frame's corner is the picture's, centred in the
        // free area (12 and 110 design units in from the sides).
        const QSizeF fitted =
            QSizeF(size).scaled(QSizeF(editor->size()).shrunkBy(QMarginsF(12, 110, 12, 110)), Qt::KeepAspectRatio);
        // As an example, an editor of 390 by 844 leaves 366 by 624 free. The 400 by 400 picture is
        // scaled to 366 by 366, and the press goes to the centre plus (182, 182). Taking off 1
        // keeps it just inside the corner.
        const QPoint corner =
            editor->rect().center() + QPoint(int(fitted.width() / 2) - 1, int(fitted.height() / 2) - 1);
        QTest::mousePress(editor, Qt::LeftButton, {}, corner);
        // Shows that the press reached the editor before the drag goes on, so a missed corner and
        // a frame that will not shrink can be told apart.
        QVERIFY(editor->pointerDown());
        QTest::mouseMove(editor, corner - QPoint(60, 60));
        QTest::mouseRelease(editor, Qt::LeftButton, {}, corner - QPoint(60, 60));
        QVERIFY(!editor->pointerDown());
        QVERIFY(editor->cropRect()->width() < frame.width());
    }
    // Read again, since the drag may have changed it. This size is what the saved file is compared
    // with below.
    const QRect frame = *editor->cropRect();
    QCOMPARE(frame.width(), frame.height());
    m_window->screenshot(QStringLiteral("avatar_crop_") + QString::fromLatin1(format));

    QSignalSpy saved(crop, &AccountAvatarCropWidget::saveFinished);
    click(findNamed<QPushButton>(crop, "cropDone"));
    QVERIFY(saved.wait(20000));
    const QString path = saved.first().first().toString();
    // wait() only notices a signal that comes from now on. The change may already have happened
    // while the test waited for the save, so a recorded one counts too.
    QVERIFY(shown.wait(5000) || shown.size() > 0);
    QTRY_COMPARE(m_nav->currentWidget(), avatar);
    QVERIFY(!CustomLoading::isShow());

    // The file is in the crops folder, named for what it holds, and square.
    QCOMPARE(cropFiles().size(), 1);
    QCOMPARE(QFileInfo(path).dir().absolutePath(),
             QDir(AccountAvatarCropWidget::cropsFolder(platform::AppPaths::documentsDir())).absolutePath());
    // Whatever the source format, the name must be 32 lower-case hexadecimal digits followed by
    // ".jpg".
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.jpg$")).match(QFileInfo(path).fileName()).hasMatch(),
             qPrintable(path));
    QImageReader reader(path);
    // Asked before read(), because a reader whose image has already been read may no longer report
    // a format.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage result = reader.read();
    // The crop is saved pixel for pixel and not scaled: a frame of 200 by 200 gives a file of 200
    // by 200.
    QCOMPARE(result.size(), frame.size());
    // The avatar page now shows that file.
    QCOMPARE(avatar->picture()->image().size(), frame.size());
    if (!dragCorner) {
        // The frame sat centred over the picture, so its top-left pixel is from the blue quarter.
        const QColor corner = result.pixelColor(2, 2);
        // In the 300 by 200 picture the frame starts at x = 50, so result pixel (2, 2) is source
        // pixel (52, 2), inside the blue quarter of 150 by 100. JPEG does not keep colours
        // exactly, hence limits and not equality.
        QVERIFY2(corner.blue() > 200 && corner.red() < 80, qPrintable(corner.name()));
    }
}

void TestAvatarPages::cancelKeepsPicture()
{
    auto *avatar = new AccountAvatarModifyWidget(std::nullopt);
    m_nav->push(avatar, QString());
    AccountAvatarCropWidget *crop = openCrop(avatar, picture(QSize(200, 100), "png"));
    QVERIFY(crop);
    QSignalSpy shown(avatar, &AccountAvatarModifyWidget::pictureChanged);
    click(findNamed<QPushButton>(crop, "cropCancel"));
    QTRY_COMPARE(m_nav->currentWidget(), avatar);
    // Lets pending events run before the zero is checked, so that a late picture change would
    // still be seen.
    testsupport::settleEvents();
    QCOMPARE(shown.size(), 0);
    QVERIFY(avatar->picture()->image().isNull());
    QVERIFY(cropFiles().isEmpty());
}

void TestAvatarPages::failedSaveKeepsPageOpen()
{
    auto *avatar = new AccountAvatarModifyWidget(std::nullopt);
    m_nav->push(avatar, QString());
    AccountAvatarCropWidget *crop = openCrop(avatar, picture(QSize(200, 100), "png"));
    QVERIFY(crop);
    // The documents folder cannot hold the crops folder: a file stands where it would go.
    const QString documents = platform::AppPaths::documentsDir();
    // A plain file with this name makes it impossible to create a folder there, so the save fails
    // in the file system itself and needs no special hook in the page.
    QFile blocker(documents + QStringLiteral("/Pictures"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy saved(crop, &AccountAvatarCropWidget::saveFinished);
    click(findNamed<QPushButton>(crop, "cropDone"));
    QTRY_COMPARE(saved.size(), 1);
    // saveFinished is sent on failure as well, then with an invalid value in place of the path.
    QVERIFY(!saved.first().first().isValid());
    QVERIFY(!CustomLoading::isShow());
    // Unlike after a successful save, the crop page stays on top, and the loading overlay must be
    // gone so that the page can be used again.
    QCOMPARE(m_nav->currentWidget(), crop);
    QVERIFY(cropFiles().isEmpty());
}

// Saves twice in direct succession with different content. Both calls must return a path, the
// paths must differ, and two files must exist, so the second save does not replace the first.
void TestAvatarPages::savesInOneMillisecondGetTwoNames()
{
    const QString base = platform::AppPaths::documentsDir();
    const auto first = AccountAvatarCropWidget::saveToLocalFile("a", base);
    const auto second = AccountAvatarCropWidget::saveToLocalFile("b", base);
    // Both results are checked before they are dereferenced in the next line, because a failed
    // save has no path.
    QVERIFY(first && second);
    QVERIFY(*first != *second);
    QCOMPARE(cropFiles().size(), 2);
}

// A double tap zooms in only from the normal size. The 1.005 row shows that a tiny deviation still
// counts as normal, while 0.9 goes back to 1.0 although it lies below it.
void TestAvatarPages::doubleTapZoom_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("1.0 zooms in") << 1.0 << 3.0;
    QTest::newRow("1.005 zooms in") << 1.005 << 3.0;
    QTest::newRow("2.0 goes back") << 2.0 << 1.0;
    QTest::newRow("0.9 goes back") << 0.9 << 1.0;
}

void TestAvatarPages::doubleTapZoom()
{
    QFETCH(double, from);
    QFETCH(double, to);
    auto *avatar = new AccountAvatarModifyWidget(std::nullopt);
    m_nav->push(avatar, QString());
    AvatarZoomView *view = avatar->picture();
    // The picture is set on the view directly, so no download is involved.
    view->setImage(QImage(picture(QSize(200, 200), "png")));
    QTRY_VERIFY(view->isVisible());
    view->setScale(from);
    // setScale takes effect at once, without animation; otherwise the double tap would start from
    // another scale than the row asks for.
    QCOMPARE(view->scale(), from);
    // The tap lies away from the centre, so the scale is also tested while the view zooms around
    // another point.
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center() + QPoint(30, 40));
    QVERIFY(view->isAnimating());
    QTRY_VERIFY_WITH_TIMEOUT(!view->isAnimating(), 10000);
    // The end value comes out of floating-point steps and is compared with a small tolerance.
    QVERIFY(qAbs(view->scale() - to) < 1e-6);
}

void TestAvatarPages::noAddressShowsBlackPage()
{
    auto *avatar = new AccountAvatarModifyWidget(std::nullopt);
    m_nav->push(avatar, QString());
    QTRY_VERIFY(avatar->isVisible());
    QVERIFY(avatar->picture()->image().isNull());
    // The change button is built but never shown.
    auto *change = findNamed<QPushButton>(avatar, "avatarChange");
    QVERIFY(change);
    // Existing and being visible are checked separately, so the test would notice if the button
    // were either left out or shown.
    QVERIFY(!change->isVisible());
    const QImage shot = avatar->grab().toImage();
    // A single pixel in the middle of the rendered page stands for the black background that
    // remains without a picture.
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::black));
    m_window->screenshot(QStringLiteral("avatar_empty"));
}

// One first try and three retries make four requests. With three failures the last try still
// brings the picture, with four nothing is left.
void TestAvatarPages::networkPictureRetries_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("shown");
    QTest::newRow("third retry succeeds") << 3 << true;
    QTest::newRow("all four tries fail") << 4 << false;
}

void TestAvatarPages::networkPictureRetries()
{
    QFETCH(int, failures);
    QFETCH(bool, shown);
    AccountAvatarModifyWidget::setRetryDelayMs(0);
    // The delay is a static setting shared by all avatar pages, so the guard puts 100 back even
    // when a check ends the test early.
    const auto restoreDelay = qScopeGuard([] { AccountAvatarModifyWidget::setRetryDelayMs(100); });
    QFile source(picture(QSize(64, 48), "png"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray png = source.readAll();
    testsupport::FakeHttpServer server;
    // The handler holds the counter by shared pointer, so it stays valid as long as the route
    // does, and being atomic it may be counted up from another thread.
    auto served = std::make_shared<std::atomic<int>>(0);
    server.route(QStringLiteral("GET"), QStringLiteral("/avatar.png"), [served, failures, png](const auto &) {
        // fetch_add returns the value before the increment. With three failures the requests
        // numbered 0, 1 and 2 get the error, and number 3 gets the picture.
        if (served->fetch_add(1) < failures)
            return testsupport::FakeResponse{500, "busy"};
        testsupport::FakeResponse ok;
        ok.body = png;
        ok.contentType = "image/png";
        return ok;
    });
    auto *avatar = new AccountAvatarModifyWidget(server.url(QStringLiteral("/avatar.png")));
    // Attached before the page is pushed, so a picture that arrives quickly is not missed.
    QSignalSpy changed(avatar, &AccountAvatarModifyWidget::pictureChanged);
    m_nav->push(avatar, QString());
    if (shown) {
        QVERIFY(changed.wait(20000));
        QCOMPARE(avatar->picture()->image().size(), QSize(64, 48));
    } else {
        // In the failing row no picture change marks the end, so the test waits for the fourth
        // request to reach the server instead.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(QStringLiteral("/avatar.png")), 4, 20000);
        // The last answer is decoded off the UI thread, then handled; a fifth try would then be
        // asked at once (no retry delay here) and reach the server before the barrier's request.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(testsupport::roundTrip(server));
        QVERIFY(avatar->picture()->image().isNull());
    }
    // Holds for both rows: the page neither gives up early nor asks again once the picture has
    // come or the tries are used up.
    QCOMPARE(server.requestCount(QStringLiteral("/avatar.png")), 4);
}

void TestAvatarPages::photoChoiceLeadsToCrop_data()
{
    QTest::addColumn<bool>("android");
    QTest::addColumn<int>("status");       // platform::PermissionStatus
    QTest::addColumn<QString>("outcome");  // "crop", "settings prompt" or "nothing"
    using S = platform::PermissionStatus;
    // The four rows lead to three outcomes. Only a granted permission opens the picker; a plain
    // denial ends quietly, and the limited and permanently denied states lead to the settings
    // prompt.
    QTest::newRow("granted") << false << int(S::granted) << "crop";
    QTest::newRow("denied") << false << int(S::denied) << "nothing";
    QTest::newRow("limited on iOS") << false << int(S::limited) << "settings prompt";
    QTest::newRow("denied for good on Android") << true << int(S::permanentlyDenied) << "settings prompt";
}

void TestAvatarPages::photoChoiceLeadsToCrop()
{
    QFETCH(bool, android);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    // The platform is overridden for as long as this object lives. It needs a name: an unnamed
    // temporary would end on the same line and the rest of the test would run without it.
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    auto &permissions = platform::PermissionService::instance();
    permissions.setStatus(platform::Permission::storage, platform::PermissionStatus(status));
    const QString source = picture(QSize(90, 60), "png");
    auto *avatar = new AccountAvatarModifyWidget(std::nullopt);
    m_nav->push(avatar, QString());
    QTRY_VERIFY(avatar->isVisible());

    avatar->popPhotoChoose();
    DialogRoute *sheet = m_window->openedDialog();
    QVERIFY(sheet);
    m_window->screenshot(QStringLiteral("avatar_photo_choice"));
    click(findNamed<QPushButton>(sheet, "photoAlbum"));
    if (outcome == QLatin1String("settings prompt")) {
        DialogRoute *prompt = nullptr;
        // Waits for a dialog other than the choice sheet that already has its confirm button. The
        // null test comes first, so the later conditions are never applied to a missing dialog.
        QTRY_VERIFY((prompt = DialogRoute::top(m_window->window.get())) && prompt != sheet &&
                    findNamed<QWidget>(prompt, "promptConfirm"));
        QVERIFY(m_window->openedDialog());
        click(findNamed<QWidget>(prompt, "promptConfirm"));
        QTRY_COMPARE(permissions.settingsOpenCount(), 1);
        QVERIFY(!avatar->findChild<QFileDialog *>());
        return;
    }
    // The permission is requested exactly once, in the granted case as well as in the denied one.
    QTRY_COMPARE(permissions.requestCount(platform::Permission::storage), 1);
    if (outcome == QLatin1String("nothing")) {
        // Absence can only be judged after pending events have run; a picker or prompt that opens
        // a little later would otherwise go unnoticed.
        testsupport::settleEvents();
        QVERIFY(!avatar->findChild<QFileDialog *>());
        QCOMPARE(permissions.settingsOpenCount(), 0);
        return;
    }
    QFileDialog *picker = nullptr;
    // The picker is searched for beneath the avatar page by its object name, and it has to be
    // visible before anything is typed.
    QTRY_VERIFY((picker = avatar->findChild<QFileDialog *>(QStringLiteral("photoPicker"))) && picker->isVisible());
    // Types the picture's path into the picker and presses Enter, as a user would.
    auto *name = picker->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // "fileNameEdit" is the input field of Qt's own file dialog. A native system dialog has no
    // such child widget, so the test depends on the picker being Qt's.
    QVERIFY(name);
    name->setText(source);
    QTest::keyClick(name, Qt::Key_Return);
    // Accepting the path must lead to the crop page without a further step by the user.
    QTRY_VERIFY(qobject_cast<AccountAvatarCropWidget *>(m_nav->currentWidget()));
}

QTEST_MAIN(TestAvatarPages)
#include "tst_auth_avatar_pages.moc"
