// The engine run without a named entry shows the placeholder app and never starts the module.

#include "tests/support/event_barrier.h"

#include <engine/application.h>
#include <engine/engine.h>
#include <engine/view_host.h>
#include <platform/app_paths.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

class TestDefaultMain : public QObject
{
    Q_OBJECT
private slots:
    void placeholderAppOnly();
};

void TestDefaultMain::placeholderAppOnly()
{
    QTemporaryDir root;
    platform::AppPaths::setRoot(root.path());
    engine::Engine engine;
    QVERIFY2(engine.run(), qPrintable(engine.errorString()));
    QWidget *rootWidget = engine.viewHost()->rootWidget();
    QVERIFY(rootWidget);
    auto *title = rootWidget->findChild<QLabel *>(QStringLiteral("placeholderAppBarTitle"));
    auto *body = rootWidget->findChild<QLabel *>(QStringLiteral("placeholderBody"));
    QVERIFY(title && body);
    QCOMPARE(title->text(), QStringLiteral("主应用"));
    QCOMPARE(body->text(), QStringLiteral("run main app"));
    // The module did not start: it wrote no log.
    // Log lines are written through the event loop.
    testsupport::settleEvents();
    QVERIFY(!QDir(platform::AppPaths::documentsDir() + QStringLiteral("/NasLog")).exists());
}

int main(int argc, char **argv)
{
    engine::Application app(argc, argv);
    TestDefaultMain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_default_main.moc"
