// The fake operator as a program, for the demo: starts the services on loopback as the demo runs
// them, prints the settings that point the module at them (one KEY=value per line, then
// "NAS_FAKE_READY=1") and serves until it is stopped.

#include "tests/support/fake_demo_operator.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/test_authority.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake operator services on loopback."));
    parser.addHelpOption();
    QCommandLineOption tokenCheck(QStringLiteral("token-check"),
                                  QStringLiteral("Answer 1010 to control requests with a stale token."));
    parser.addOption(tokenCheck);
    QCommandLineOption nasFolder(QStringLiteral("nas-folder"),
                                 QStringLiteral("The folder that stands in for the NAS disk."), QStringLiteral("path"),
                                 QDir::tempPath() + QStringLiteral("/nas-fake-disk"));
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
    QTextStream out(stdout);
    if (!caFile.isEmpty())
        out << "NAS_FAKE_CA=" << caFile << '\n';
    for (const QString &line : services.environment()) out << line << '\n';
    out << "NAS_FAKE_READY=1" << '\n';
    out.flush();
    return app.exec();
}
