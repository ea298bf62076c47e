// The phone's file picker as the desktop shows it: Qt's own file dialog, answered as a user would
// (OK on a chosen file, cancel, closing it) or taken away with the window below it. Every way out
// ends the pick, once.

#include "tests/support/event_barrier.h"

#include <platform/file_picker/file_picker.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// pickFiles() hands back a task and not the dialog, so the dialog is searched for by object name
// among the top-level widgets; having a parent does not remove it from that list. The result is
// null until the dialog is visible, so callers poll.
QFileDialog *shownPicker()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(top);
            dialog && dialog->objectName() == QStringLiteral("platformFilePicker") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

}  // namespace

class TestFilePicker : public QObject
{
    Q_OBJECT
private slots:
    void everyWayOutEndsThePick_data();
    void everyWayOutEndsThePick();
    void filterSpeaksTheModulesLanguage_data();
    void filterSpeaksTheModulesLanguage();
};

// A files value of -1 stands for a pick that ends without a list, which is different from a list
// with no entries.
void TestFilePicker::everyWayOutEndsThePick_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("files");  // -1: the pick was cancelled
    QTest::newRow("OK on a chosen file") << "accept" << 1;
    QTest::newRow("cancel") << "reject" << -1;
    QTest::newRow("closed") << "close" << -1;
    QTest::newRow("gone with the window below it") << "parent" << -1;
}

void TestFilePicker::everyWayOutEndsThePick()
{
    QFETCH(QString, way);
    QFETCH(int, files);
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("照片 1.jpg"));
    {
        // The inner block closes the file, so its 4 bytes are on the disk before the dialog lists
        // it. The size check at the end relies on them.
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
    }
    // The window is held by a pointer so that the "parent" row can destroy it while the pick is
    // still running.
    auto window = std::make_unique<QWidget>();
    window->show();
    // The dialog takes the active window as its parent, so the window has to be active before
    // pickFiles() is called.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    int answers = 0;
    std::optional<QList<platform::PlatformFile>> picked;
    auto running = platform::FilePicker::pickFiles(platform::FilePicker::Request{})
                       .then([&answers, &picked](std::optional<QList<platform::PlatformFile>> result) {
                           ++answers;
                           picked = std::move(result);
                       });
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shownPicker()));
    QCOMPARE(dialog->parentWidget(), window.get());
    // The QPointer turns null when the dialog is destroyed. This lets the test see that the dialog
    // is gone without touching the raw pointer.
    QPointer<QFileDialog> guard(dialog);
    if (way == QLatin1String("accept")) {
        dialog->setDirectory(dir.path());
        dialog->selectFile(chosen);
        // The user's "Open" on the chosen file.
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QAbstractButton *open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        QVERIFY(open);
        // QFileDialog fills its listing asynchronously, so the button may not be enabled right
        // after selectFile(), and a click on a disabled button does nothing.
        QTRY_VERIFY(open->isEnabled());
        open->click();
    } else if (way == QLatin1String("reject")) {
        dialog->reject();
    } else if (way == QLatin1String("close")) {
        dialog->close();
    } else {
        // Destroying the window deletes its child dialog without an accept or reject from the
        // user. The pick must still end, as a cancelled one.
        window.reset();
    }
    QTRY_COMPARE(answers, 1);
    QTRY_VERIFY(!guard);
    // Pending events are let through before counting again, so a second answer arriving late would
    // be noticed.
    testsupport::settleEvents();
    QCOMPARE(answers, 1);
    if (files < 0) {
        QVERIFY(!picked);
        return;
    }
    QVERIFY(picked);
    QCOMPARE(picked->size(), files);
    QCOMPARE(picked->first().path, QFileInfo(chosen).absoluteFilePath());
    QCOMPARE(picked->first().name, QStringLiteral("照片 1.jpg"));
    QCOMPARE(picked->first().size, 4);
}

// The picker type travels as an int and is cast back in the test, which avoids declaring the enum
// as a metatype. Images and videos have fixed patterns, while custom builds them from the
// extensions: "pdf" and "txt" give "*.pdf *.txt".
void TestFilePicker::filterSpeaksTheModulesLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QString>("filter");
    const QLocale zh(QLocale::Chinese, QLocale::China);
    const QLocale en(QLocale::English);
    using Type = platform::FilePicker::Type;
    QTest::newRow("photos, Chinese") << zh << int(Type::image) << QStringList()
                                     << "图片 (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.heic)";
    QTest::newRow("videos, Chinese") << zh << int(Type::video) << QStringList()
                                     << "视频 (*.mp4 *.mov *.mkv *.avi *.m4v *.3gp *.webm)";
    QTest::newRow("files, Chinese") << zh << int(Type::custom) << QStringList{"pdf", "txt"} << "文件 (*.pdf *.txt)";
    QTest::newRow("photos, English") << en << int(Type::image) << QStringList()
                                     << "Images (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.heic)";
    QTest::newRow("files, English") << en << int(Type::custom) << QStringList{"pdf"} << "Files (*.pdf)";
}

void TestFilePicker::filterSpeaksTheModulesLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(int, type);
    QFETCH(QStringList, extensions);
    QFETCH(QString, filter);
    auto window = std::make_unique<QWidget>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    platform::FilePicker::Request request;
    request.type = platform::FilePicker::Type(type);
    request.allowedExtensions = extensions;
    request.locale = locale;
    int answers = 0;
    auto running = platform::FilePicker::pickFiles(request).then(
        [&answers](std::optional<QList<platform::PlatformFile>>) { ++answers; });
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shownPicker()));
    // The whole list is compared, so an additional filter beside the expected one would fail as
    // well.
    QCOMPARE(dialog->nameFilters(), QStringList{filter});
    // Cancelling and waiting for the answer ends the pick while answers, which the callback holds
    // by reference, still exists.
    dialog->reject();
    QTRY_COMPARE(answers, 1);
}

// Widgets need a full QApplication, which QTEST_MAIN provides when the test is built with Qt
// Widgets.
QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
