// The fake operator as a program, for the demo: starts the four services on loopback, prints the
// settings that point the module at them (one KEY=value per line, then "NAS_FAKE_READY=1") and
// serves until it is stopped.

#include "tests/support/fake_operator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake operator services on loopback."));
    parser.addHelpOption();
    QCommandLineOption tokenCheck(QStringLiteral("token-check"),
                                  QStringLiteral("Answer 1010 to control requests with a stale token."));
    parser.addOption(tokenCheck);
    parser.process(app);

    testsupport::FakeOperator op;
    op.setTokenCheck(parser.isSet(tokenCheck));
    QTextStream out(stdout);
    for (const QString &line : op.environment()) out << line << '\n';
    out << "NAS_FAKE_MOBILE=" << op.mobile() << '\n';
    out << "NAS_FAKE_READY=1" << '\n';
    out.flush();
    return app.exec();
}
