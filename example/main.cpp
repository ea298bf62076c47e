// The demo host app: creates the engine on an entry function of the module and shows its view.

#include <engine/application.h>
#include <engine/engine.h>
#include <engine/view_host.h>

#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char **argv)
{
    engine::Application app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption dev(QStringLiteral("dev"), QStringLiteral("Start on mainNasOfDev (test servers)."));
    QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Render the window to FILE and quit."),
                            QStringLiteral("FILE"));
    parser.addOptions({dev, shot});
    parser.process(app);

    engine::Engine engine;
    if (!engine.run(parser.isSet(dev) ? QStringLiteral("mainNasOfDev") : QStringLiteral("mainNas"))) {
        qCritical().noquote() << "cannot start the module:" << engine.errorString();
        return 1;
    }
    auto *view = engine.viewHost();
    view->resize(375, 812);
    view->show();
    if (parser.isSet(shot)) {
        QTimer::singleShot(500, &app, [&] {
            view->grab().save(parser.value(shot));
            app.quit();
        });
    }
    return app.exec();
}
