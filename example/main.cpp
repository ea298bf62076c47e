// nimvara_example, the demo host: starts the fake operator's services, creates the engine on one
// of the module's entry functions, registers the plug-ins, initialises the SDK, shows its own start
// screen with the sign-in fields and presents the module, and answers the module's requests.

#include "demo_host_window.h"
#include "demo_locale.h"
#include "demo_nas_seed.h"
#include "demo_step_script.h"
#include "demo_token_code_dialog.h"
#include "video_player_window.h"

#include <engine/application.h>
#include <engine/engine.h>
#include <engine/method_channel.h>
#include <engine/view_host.h>
#include <nimvara/nas_sdk.h>
#include <nimvara/nimvara_plugin.h>
#include <platform/app_info.h>
#include <platform/app_paths.h>
#include <platform/file_picker/file_picker.h>
#include <platform/photo_library.h>
#include <platform/preferences_store.h>
#include <platform/tls_trust.h>
#include <plugins/dunmora/native/dunmora_plugin.h>
#include <plugins/pelvarin/native/pelvarin_plugin.h>
#include <plugins/vistrel/native/vistrel_plugin.h>

#include <QAbstractButton>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>

namespace {

// Starts the fake operator and takes over the settings it prints; false when it cannot start.
bool startFakeOperator(QProcess &process, const QString &program, const QStringList &arguments, QString *mobile,
                       QString *areaNo)
{
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return false;
    process.setProgram(program);
    process.setArguments(arguments);
    // The services end with the demo, however it ends (a stopped demo leaves no server behind).
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(30000))
        return false;
    // It says it is ready, or ends; the bound only ends a hang, so it is generous for a loaded
    // machine (its first start makes its certificates and seeds its folders).
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        if (!process.canReadLine() && !process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            const QString key = line.left(eq);
            const QString value = line.mid(eq + 1);
            if (key == QStringLiteral("NAS_FAKE_READY"))
                return true;
            if (key == QStringLiteral("NAS_FAKE_MOBILE"))
                *mobile = value;
            if (key == QStringLiteral("NAS_FAKE_AREA"))
                *areaNo = value;
            qputenv(key.toUtf8().constData(), value.toUtf8());
        }
    }
    return false;
}

void answerModuleRequests(DemoHostWindow &window)
{
    auto &sdk = NASSDK::sharedInstance();
    QPointer<DemoHostWindow> host(&window);
    sdk.addTokenCodeRequestListener([host](NASSDK::TokenCodeReply reply) {
        // The fake operator's code, when the demo runs on it, so OK is all it takes.
        DemoTokenCodeDialog::ask(host, QString::fromUtf8(qgetenv("NAS_FAKE_TOKEN_CODE")), std::move(reply));
    });
    sdk.addVideoPlayRequestListener([](QString name, QString url, NASSDK::VideoPlayReply reply) {
        auto *player = new VideoPlayerWindow(name, url, reply);
        player->show();
    });
    // Back button, dismissal and links are answered by the SDK's own listeners once it is ready.
    sdk.addContentViewControllerDismissedListener([host] {
        if (host) {
            host->setCurrentIndex(0);
            host->showStatus(QStringLiteral("模块已关闭"));
        }
    });
}

// The host's end of the navigator channels: the module reports whether it can step back, and the
// host's back key asks it to step back once.
void answerNavigator(engine::Engine &engine, DemoHostWindow &window)
{
    auto canPop = std::make_shared<bool>(false);
    engine::MethodChannel(engine.messenger(), QStringLiteral("im.torvik.nas.sdk/nas/navigator/native"),
                          engine::Side::Native)
        .setMethodCallHandler([canPop](engine::MethodCall call, engine::Reply reply) {
            if (call.method == QStringLiteral("updatePopState"))
                *canPop = call.arguments.toBool();
            reply(engine::MethodResult::success());
        });
    QPointer<engine::Messenger> messenger(engine.messenger());
    auto *back = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(back, &QShortcut::activated, &window, [messenger, canPop, &window] {
        if (*canPop) {
            engine::MethodChannel(messenger, QStringLiteral("im.torvik.nas.sdk/nas/navigator/flutter"),
                                  engine::Side::Native)
                .invokeMethod(QStringLiteral("popPageRoute"), {}, [](engine::MethodResult) {});
        } else {
            window.setCurrentIndex(0);
        }
    });
}

}  // namespace

// The demo's own state (the stand-in NAS disk, the phone's file) lives in the user's cache.
static QString demoStateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/nas-demo");
}

// The module's state for a run that takes the home picture: a folder of its own, made anew at the
// start of each such run, so the upload it holds and the card that counts it reach no later run, and
// the family's own state (the module's usual folders) is neither shown nor touched by the picture.
static QString homePictureStateFolder()
{
    return demoStateFolder() + QStringLiteral("/home-picture");
}

// A file on the "phone" for the picture's upload: a few megabytes, made when missing.
static QString demoPhoneFile()
{
    const QString path = homePictureStateFolder() + QStringLiteral("/phone/演示上传视频.mp4");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        QByteArray chunk(1024 * 1024, '\0');
        for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 31 + 7) & 0xFF);
        for (int i = 0; i < 4; ++i) file.write(chunk);
    }
    return path;
}

// The home picture's transfer card as drawn, for whoever checks the picture by its log.
static void logTransferCard(QWidget *window)
{
    QWidget *card = window->findChild<QWidget *>(QStringLiteral("homeTransferCard"));
    const QStringList lines = card ? card->property("lineTexts").toStringList() : QStringList();
    qInfo().noquote() << "demo host: transfer card:" << (lines.isEmpty() ? QStringLiteral("-") : lines.join(" | "));
}

int main(int argc, char **argv)
{
    // The module follows the system language, so the demo sets it before Qt reads it.
    DemoLocale::apply(argc, argv);
    // The module's web pages run on Qt WebEngine, which shares GL contexts with the app.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    engine::Application app(argc, argv);
    DemoLocale::loadQtTexts(app);
    app.setApplicationName(QStringLiteral("nimvara_example"));
    platform::AppInfo::setDemoHost(true);
    QLoggingCategory::setFilterRules(QStringLiteral("nas.*.info=true"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Demo host app of the NAS module."));
    parser.addHelpOption();
    const QCommandLineOption dev(QStringLiteral("dev"), QStringLiteral("Start on mainNasOfDev (test servers)."));
    const QCommandLineOption shot(QStringLiteral("screenshot"),
                                  QStringLiteral("Render the window to FILE after start-up and quit."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption appKey(QStringLiteral("appkey"), QStringLiteral("App key for the SDK."),
                                    QStringLiteral("KEY"), QStringLiteral("nimvara-demo"));
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("Sign in with this token."),
                                   QStringLiteral("TOKEN"));
    const QCommandLineOption authType(QStringLiteral("auth-type"), QStringLiteral("Token type 0, 1 or 2."),
                                      QStringLiteral("TYPE"), QStringLiteral("0"));
    const QCommandLineOption mobile(QStringLiteral("mobile"), QStringLiteral("Sign in with this mobile number."),
                                    QStringLiteral("MOBILE"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password for --mobile."),
                                      QStringLiteral("PASSWORD"));
    const QCommandLineOption area(QStringLiteral("area"), QStringLiteral("Area number for --mobile."),
                                  QStringLiteral("AREA"));
    const QCommandLineOption fakeOperator(QStringLiteral("fake-operator"),
                                          QStringLiteral("Fake operator program to start (empty: none)."),
                                          QStringLiteral("PATH"), QStringLiteral(NAS_FAKE_OPERATOR_PATH));
    const QCommandLineOption acceptConsent(
        QStringLiteral("accept-consent"),
        QStringLiteral("On a first sign-in on this device, tick the consent on the login page and press its button."));
    const QCommandLineOption route(
        QStringLiteral("route"),
        QStringLiteral("After the sign-in, open this route of the module (e.g. /filelist). $NAS_FAKE_PAGES in it "
                       "stands for the address of the fake operator's stand-in web pages."),
        QStringLiteral("ROUTE"));
    const QCommandLineOption tap(QStringLiteral("tap"),
                                 QStringLiteral("Once signed in, tap the module's widget of this object name (e.g. "
                                                "homeAccountEntry); --screenshot then shows what it opened."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption steps(
        QStringLiteral("steps"),
        QStringLiteral("Once signed in, act as a user by these steps (test support). ") + DemoStepScript::syntax() +
            QStringLiteral(" Without a display the demo quits after them; --screenshot then shows the end."),
        QStringLiteral("STEPS"));
    const QCommandLineOption locale(QStringLiteral("locale"),
                                    QStringLiteral("The phone's language for the module (default zh_CN)."),
                                    QStringLiteral("LOCALE"), QStringLiteral("zh_CN"));
    const QCommandLineOption https(
        QStringLiteral("https"),
        QStringLiteral("Run the fake operator over https, under a certificate authority made for the run that this "
                       "host adds to the ones it trusts."));
    const QCommandLineOption noSignIn(
        QStringLiteral("no-sign-in"),
        QStringLiteral("Sign nobody in: the module waits for the host's first sign-in (its loading page). Without "
                       "it, --token or --mobile, the host signs in the fake operator's demo account by its host "
                       "code, as a host app signs its user in."));
    parser.addOptions({dev, shot, appKey, token, authType, mobile, password, area, fakeOperator, acceptConsent, route,
                       tap, steps, locale, https, noSignIn});
    parser.process(app);

    std::optional<QList<DemoStepScript::Step>> script;
    if (parser.isSet(steps)) {
        QString text = parser.value(steps);
        if (text.startsWith(QLatin1Char('@'))) {
            QFile file(text.mid(1));
            if (!file.open(QIODevice::ReadOnly)) {
                qCritical().noquote() << "demo host: cannot read the steps in" << file.fileName();
                return 2;
            }
            text = QString::fromUtf8(file.readAll());
        }
        QString fault;
        script = DemoStepScript::parse(text, &fault);
        if (!script) {
            qCritical().noquote() << "demo host:" << fault;
            return 2;
        }
    }

    // A host app signs its user in: unless told whom (or told not to), the demo signs in the fake
    // operator's demo account by its host code, so the module goes its own way from its login page.
    const bool hostSignIn = !parser.isSet(token) && !parser.isSet(mobile) && !parser.isSet(noSignIn) &&
                            !parser.value(fakeOperator).isEmpty();
    const bool byToken = parser.isSet(token) || hostSignIn;
    // --tap NAME is the step "tap NAME" before any others, so a tap that finds nothing fails the run.
    const bool signInNow = byToken || parser.isSet(mobile);
    const bool tapFirst = signInNow && parser.isSet(tap);
    if (tapFirst) {
        QList<DemoStepScript::Step> steps{{QStringLiteral("tap"), parser.value(tap)}};
        if (script)
            steps += *script;
        script = steps;
    }

    // A screenshot of the signed-in home page shows it as a user sees it with an upload running:
    // one phone file picked through "+" goes to the NAS root, where the fake operator holds it. The
    // run keeps the module's state apart and starts it anew, so every picture is taken alike.
    const bool homeShot = !script && parser.isSet(shot) && signInNow && !parser.isSet(route);
    QProcess operatorProcess;
    if (homeShot) {
        const QString state = homePictureStateFolder();
        QDir(state).removeRecursively();
        QDir().mkpath(state);
        platform::AppPaths::setRoot(state);
        platform::PreferencesStore::instance().setFilePath(state + QStringLiteral("/preferences.json"));
        platform::FilePicker::setScript([&operatorProcess](const platform::FilePicker::Request &) {
            // Held from the pick on: only the picture's own upload, which no later run resumes.
            operatorProcess.write("hold-demo-upload\n");
            const QFileInfo info(demoPhoneFile());
            return std::optional<QList<platform::PlatformFile>>(
                QList<platform::PlatformFile>{{info.absoluteFilePath(), info.fileName(), info.size()}});
        });
        script = DemoStepScript::parse(
            QStringLiteral("tap homeFloatingAdd; tap homeSheetItem2; tap selectConfirmButton; "
                           "wait homeTransferCard; tap-if-shown featureGuideConfirm; wait homeTransferCard"),
            nullptr);
    }

    QString fakeMobile;
    QString fakeArea;
    if (!parser.value(fakeOperator).isEmpty()) {
        QStringList operatorArguments{QStringLiteral("--nas-folder"), demoStateFolder() + QStringLiteral("/nas-disk")};
        if (parser.isSet(https))
            operatorArguments << QStringLiteral("--https");
        if (startFakeOperator(operatorProcess, parser.value(fakeOperator), operatorArguments, &fakeMobile, &fakeArea)) {
            qInfo().noquote() << "demo host: fake operator services are up";
            // The run's own authority is the one the module trusts, on every road: its HTTP
            // client, the video proxy and so the players. Certificates are still checked.
            if (const QString ca = QString::fromUtf8(qgetenv("NAS_FAKE_CA")); !ca.isEmpty()) {
                if (!platform::TlsTrust::trustOnly(ca))
                    qWarning().noquote() << "demo host: cannot read the fake operator's authority" << ca;
            }
            const QString disk = QString::fromUtf8(qgetenv("NAS_FAKE_DISK"));
            if (!DemoNasSeed::seedOnce(disk))
                qWarning().noquote() << "demo host: could not fill the demo NAS folder" << disk;
            if (!DemoNasSeed::seedSmartAlbum(disk))
                qWarning().noquote() << "demo host: could not fill the demo smart album" << disk;
            if (!DemoNasSeed::seedOldPhotos(disk))
                qWarning().noquote() << "demo host: could not add the old photos to" << disk;
        } else
            qWarning().noquote() << "demo host: fake operator not started:" << parser.value(fakeOperator);
    }

    if (!DemoNasSeed::seedPhotoLibrary(platform::PhotoLibrary::instance().folder()))
        qWarning().noquote() << "demo host: could not fill the phone album folder";

    engine::Engine engine;
    const QString entry = parser.isSet(dev) ? QStringLiteral("mainNasOfDev") : QStringLiteral("mainNas");
    if (!engine.run(entry))
        qCritical().noquote() << "demo host: the module did not start:" << engine.errorString();
    NimvaraPlugin::registerWith(engine.registrarFor(QString::fromLatin1(NimvaraPlugin::pluginKey)));
    DunmoraPlugin::registerWith(engine.registrarFor(QStringLiteral("dunmora")));
    PelvarinPlugin::registerWith(engine.registrarFor(QString::fromLatin1(PelvarinPlugin::pluginKey)));
    if (!VistrelPlugin::registerWith(engine.registrarFor(QString::fromLatin1(VistrelPlugin::pluginKey))))
        qWarning().noquote() << "demo host: the video proxy's port is taken; videos do not play (a tap says so)";

    DemoHostWindow window;
    DemoHostWindow::Credentials credentials;
    credentials.token = hostSignIn ? QString::fromUtf8(qgetenv("NAS_FAKE_HOST_CODE")) : parser.value(token);
    credentials.authType = parser.value(authType).toInt();
    credentials.mobile = parser.isSet(mobile) ? parser.value(mobile) : fakeMobile;
    credentials.password = parser.value(password);
    credentials.areaNo = parser.isSet(area) ? parser.value(area) : fakeArea;
    window.setCredentials(credentials);
    window.resize(375, 812);
    window.show();
    answerModuleRequests(window);
    answerNavigator(engine, window);

    if (signInNow && parser.isSet(acceptConsent)) {
        // Acts as the user would on the module's login page: tick the box, then press the button.
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
            auto *button = window.findChild<QAbstractButton *>(QStringLiteral("loginButton"));
            QWidget *box = window.findChild<QWidget *>(QStringLiteral("consentCheckBox"));
            if (!button || !box || !button->isVisible())
                return;
            poll->stop();
            const QPointF centre = QRectF(box->rect()).center();
            QMouseEvent press(QEvent::MouseButtonPress, centre, box->mapToGlobal(centre), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, box->mapToGlobal(centre), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
            QCoreApplication::sendEvent(box, &release);
            button->click();
        });
        poll->start(200);
    }
    if (signInNow && !parser.isSet(acceptConsent) && parser.isSet(shot)) {
        // A first sign-in on this device waits on the login page for the user's consent, which no
        // one gives here: that page is the picture (drawn the same three polls in a row).
        auto *poll = new QTimer(&window);
        auto settled = std::make_shared<int>(0);
        const QString file = parser.value(shot);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, &app, poll, settled, file] {
            auto *button = window.findChild<QAbstractButton *>(QStringLiteral("loginButton"));
            *settled = button && button->isVisible() ? *settled + 1 : 0;
            if (*settled < 3)
                return;
            poll->stop();
            const bool saved = window.grab().save(file, "PNG");
            qInfo().noquote() << "demo host: the login page waits for the user's consent; screenshot"
                              << (saved ? "written to" : "FAILED for") << file;
            app.exit(saved ? 0 : 1);
        });
        QObject::connect(&window, &DemoHostWindow::signInAnswered, poll, &QTimer::stop);
        poll->start(300);
    }
    const QString openRoute =
        QString(parser.value(route))
            .replace(QStringLiteral("$NAS_FAKE_PAGES"), QString::fromUtf8(qgetenv("NAS_FAKE_PAGES")));
    if (!openRoute.isEmpty()) {
        QObject::connect(&window, &DemoHostWindow::signInAnswered, &window, [openRoute](int code) {
            if (code != 200)
                return;
            NASSDK::sharedInstance().setInitRouteParams(openRoute, {}, [openRoute](int answer, QString message) {
                qInfo().noquote() << "demo host: route" << openRoute << answer << message;
            });
        });
    }
    const bool takeShot = parser.isSet(shot);
    // The steps start once the sign-in has answered (or the module is shown, without one); the demo
    // stays open after them on a display, and quits after them without one.
    DemoStepScript *runner = nullptr;
    if (script) {
        runner = new DemoStepScript(&window, *script, &window);
        if (signInNow) {
            QObject::connect(&window, &DemoHostWindow::signInAnswered, runner, [runner, &app](int code) {
                if (code == 200) {
                    runner->start();
                    return;
                }
                qCritical().noquote() << "demo host: the sign-in answered" << code << "so the steps cannot start";
                app.exit(1);
            });
            // An account waiting for its activation gets its answer only once activated: its steps
            // start when the activation page shows.
            auto *activation = new QTimer(runner);
            QObject::connect(activation, &QTimer::timeout, runner, [&window, runner, activation] {
                QWidget *page = window.findChild<QWidget *>(QStringLiteral("accountVerificationPage"));
                if (page && page->isVisible()) {
                    activation->stop();
                    runner->start();
                }
            });
            QObject::connect(&window, &DemoHostWindow::signInAnswered, activation, &QTimer::stop);
            activation->start(200);
        }
        const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
        QObject::connect(runner, &DemoStepScript::finished, &app,
                         [&window, &app, &parser, shot, offscreen, tapFirst, homeShot, runner](bool ok) {
                             if (!parser.isSet(shot)) {
                                 if (offscreen)
                                     app.exit(ok ? 0 : 1);
                                 return;
                             }
                             const QString file = parser.value(shot);
                             const auto grab = [&window, &app, file, ok] {
                                 const bool saved = DemoStepScript::frontWindow(&window)->grab().save(file, "PNG");
                                 qInfo().noquote()
                                     << "demo host: screenshot" << (saved ? "written to" : "FAILED for") << file;
                                 app.exit(ok && saved ? 0 : 1);
                             };
                             if (!ok || !tapFirst || runner->stepCount() > 1) {
                                 if (homeShot)
                                     logTransferCard(&window);
                                 grab();
                                 return;
                             }
                             // What the tap opened, once it has come in (an in-app web page once
                             // loaded, for at most a minute).
                             auto *poll = new QTimer(&app);
                             auto ticks = std::make_shared<int>(0);
                             QObject::connect(poll, &QTimer::timeout, &app, [&window, poll, ticks, grab] {
                                 ++*ticks;
                                 if (*ticks < 15 || (DemoStepScript::pageLoading(&window) && *ticks < 600))
                                     return;
                                 poll->stop();
                                 grab();
                             });
                             poll->start(100);
                         });
    }
    NASSDK::sharedInstance().initWithAppKey(
        parser.value(appKey), &engine, [&window, byToken, signInNow, takeShot, runner](int code, QString message) {
            window.showStatus(QStringLiteral("SDK 初始化: %1 %2").arg(code).arg(message));
            qInfo().noquote() << "demo host: sdk init" << code << message;
            if (code != 200)
                return;
            if (signInNow || takeShot || runner)
                window.presentModule();
            if (runner && !signInNow)
                runner->start();
            if (signInNow) {
                if (byToken)
                    window.signInWithToken();
                else
                    window.signInWithAccount();
            }
        });

    if (takeShot && !runner) {
        const QString file = parser.value(shot);
        const auto grab = [&window, &app, file] {
            const bool saved = window.grab().save(file, "PNG");
            qInfo().noquote() << "demo host: screenshot" << (saved ? "written to" : "FAILED for") << file;
            app.exit(saved ? 0 : 1);
        };
        if (signInNow) {
            // The page of the signed-in state, once the module has answered and drawn it; a sign-in
            // that never answers is shot as it stands after a generous wait.
            auto shotTaken = std::make_shared<bool>(false);
            const auto once = [grab, shotTaken] {
                if (!*shotTaken) {
                    *shotTaken = true;
                    grab();
                }
            };
            if (openRoute == QLatin1String("/filelist") || openRoute == QLatin1String("/smartAlbum")) {
                // The folder page once its first listing and the thumbnails of its visible rows
                // are in (the same state three polls in a row, so late rows are painted too).
                auto *poll = new QTimer(&app);
                auto settled = std::make_shared<int>(0);
                QObject::connect(poll, &QTimer::timeout, &app, [&window, poll, settled, once] {
                    QWidget *page = window.findChild<QWidget *>(QStringLiteral("fileListPage"));
                    const bool ready = page && page->isVisible() && page->property("firstListingShown").toBool() &&
                                       page->property("thumbnailsPending").toInt() == 0;
                    *settled = ready ? *settled + 1 : 0;
                    if (*settled >= 3) {
                        poll->stop();
                        once();
                    }
                });
                QObject::connect(&window, &DemoHostWindow::signInAnswered, &app, [poll](int) { poll->start(300); });
            } else {
                // The page the route opened, once what it shows is in: an in-app web page loaded and
                // drawn, a list loaded with its thumbnails (the same three polls in a row).
                auto *poll = new QTimer(&app);
                auto settled = std::make_shared<int>(0);
                QObject::connect(poll, &QTimer::timeout, &app, [&window, poll, settled, once] {
                    const bool ready = !DemoStepScript::pageLoading(&window) && !DemoStepScript::listsBusy(&window);
                    *settled = ready ? *settled + 1 : 0;
                    if (*settled >= 3) {
                        poll->stop();
                        once();
                    }
                });
                QObject::connect(&window, &DemoHostWindow::signInAnswered, &app, [poll](int) { poll->start(300); });
            }
            QTimer::singleShot(openRoute.isEmpty() ? 30000 : 60000, &app, once);
        } else {
            // Give the module its first frames, then render the whole window.
            QTimer::singleShot(1500, &app, grab);
        }
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && !takeShot && !runner) {
        // Nothing on screen and nothing asked for: say so, and how to look.
        qInfo().noquote()
            << "demo host: no display, so the demo runs offscreen and shows nothing; the module is up and "
               "the fake operator serves it until you stop the demo (Ctrl+C).\n"
               "  To look at a page, render it to a PNG: add --screenshot FILE, for example\n"
               "    scripts/demo.sh --mobile 13800000000 --password 'Vantorix@2024' --accept-consent "
               "--route /filelist --screenshot folder.png\n"
               "  or act as a user first: --steps 'wait-listing; tap-row 文档; wait-listing; screenshot docs.png'"
               " (the README's step table).";
    }
    const int rc = app.exec();
    operatorProcess.terminate();
    operatorProcess.waitForFinished(3000);
    return rc;
}
