// The fake operator as a program, for the demo: starts the services on loopback as the demo runs
// them, prints the settings that point the module at them (one KEY=value per line, then
// "NAS_FAKE_READY=1") and serves until it is stopped (SIGTERM or SIGINT end it cleanly: its temporary
// folders go with it).

#include "tests/support/fake_demo_operator.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/test_authority.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The write end of the pipe a stop signal is told through: the handler only writes a byte, and the
// event loop quits on it, so the services and the temporary folders are destroyed as on a normal end.
int s_stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_stopPipe[1], &byte, 1);
}

// SIGTERM (the demo's stop, or its end through the parent-death signal) and SIGINT (Ctrl+C) end the
// event loop instead of the process.
bool quitOnStopSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_stopPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(s_stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}
}  // namespace

int main(int argc, char **argv)
{
    // A GUI application for the fonts the seeded documents are written with; it never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!quitOnStopSignals(app))
        return 1;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake operator services on loopback."));
    parser.addHelpOption();
    QCommandLineOption tokenCheck(QStringLiteral("token-check"),
                                  QStringLiteral("Answer 1010 to control requests with a stale token."));
    parser.addOption(tokenCheck);
    // The user's own, so two users of one machine do not share (or fight over) one disk.
    QCommandLineOption nasFolder(
        QStringLiteral("nas-folder"), QStringLiteral("The folder that stands in for the NAS disk."),
        QStringLiteral("path"),
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/nas-demo/nas-disk"));
    parser.addOption(nasFolder);
    QCommandLineOption https(QStringLiteral("https"),
                             QStringLiteral("Serve over https with a certificate authority made for this run; its "
                                            "certificate's file is printed as NAS_FAKE_CA."));
    parser.addOption(https);
    parser.process(app);

    std::optional<testsupport::SchemeScope> scheme;
    QTemporaryDir caFolder;
    QString caFile;
    if (parser.isSet(https)) {
        scheme.emplace(testsupport::FakeHttpServer::Scheme::https);
        caFile = caFolder.filePath(QStringLiteral("ca.pem"));
        QFile file(caFile);
        if (!caFolder.isValid() || !file.open(QIODevice::WriteOnly) ||
            file.write(testsupport::TestAuthority::shared().certificatePem()) < 0)
            return 1;
    }
    testsupport::FakeDemoOperator services(parser.value(nasFolder), parser.isSet(tokenCheck));
    // The demo's own upload goes through unless the demo says "hold-demo-upload" on the standard
    // input (when it picks the file for its home picture): a family's upload of that name in any
    // other run lands as every upload does.
    services.holdDemoUpload(false);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&services, &input] {
        char line[64];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        if (QByteArray(line, int(n)).contains("hold-demo-upload"))
            services.holdDemoUpload(true);
    });
    QTextStream out(stdout);
    if (!caFile.isEmpty())
        out << "NAS_FAKE_CA=" << caFile << '\n';
    for (const QString &line : services.environment()) out << line << '\n';
    out << "NAS_FAKE_READY=1" << '\n';
    out.flush();
    return app.exec();
}
