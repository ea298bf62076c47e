// The fake operator as a program, for the demo: starts the four services on loopback, prints the
// settings that point the module at them (one KEY=value per line, then "NAS_FAKE_READY=1") and
// serves until it is stopped.

#include "tests/support/fake_account_service.h"
#include "tests/support/fake_nas_disk.h"
#include "tests/support/fake_operator.h"

#include "module/auth/model/user_info.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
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
    QCommandLineOption nasFolder(QStringLiteral("nas-folder"),
                                 QStringLiteral("The folder that stands in for the NAS disk."), QStringLiteral("path"),
                                 QDir::tempPath() + QStringLiteral("/nas-fake-disk"));
    parser.addOption(nasFolder);
    parser.process(app);

    // The disk outlives the servers whose handlers use it.
    testsupport::FakeNasDisk disk(parser.value(nasFolder));
    testsupport::FakeOperator op;
    op.setTokenCheck(parser.isSet(tokenCheck));
    op.install([&disk](testsupport::FakeOperator &o) { disk.install(o.control()); });
    testsupport::FakeAccountService accounts(op);
    // The user record carries the password as the account service keeps it.
    accounts.setPasswordCipher([](const QString &clear, const QString &mobile) {
        return UserInfo::encryptPassword(clear, mobile + UserInfo::passwordKeySuffix());
    });
    QTextStream out(stdout);
    for (const QString &line : op.environment()) out << line << '\n';
    out << "NAS_FAKE_MOBILE=" << testsupport::FakeAccountService::kDemoMobile << '\n';
    out << "NAS_FAKE_AREA=" << op.areaNo() << '\n';
    out << "NAS_FAKE_DISK=" << disk.rootFolder() << '\n';
    out << "NAS_FAKE_READY=1" << '\n';
    out.flush();
    return app.exec();
}
