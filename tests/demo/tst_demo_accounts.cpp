// The demo program's accounts, run as the README runs them: the real demo host with its fake
// operator, offscreen, in a home of its own, each journey a script of user steps.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kRunMs = 240000;

}  // namespace

class TestDemoAccounts : public QObject
{
    Q_OBJECT
private slots:
    void copyRecordsOpenTheirLists_data();
    void copyRecordsOpenTheirLists();

private:
    // One run of the demo signed in as the account with these steps; empty, or what went wrong.
    QString run(const QString &mobile, const QString &password, const QString &steps);

    QTemporaryDir m_home;
};

QString TestDemoAccounts::run(const QString &mobile, const QString &password, const QString &steps)
{
    QProcess demo;
    // The caller's language is none: the demo chooses the phone's.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    QDir().mkpath(m_home.filePath(QStringLiteral("run")));
    QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(
        QStringLiteral(NAS_DEMO_PROGRAM),
        {QStringLiteral("--mobile"), mobile, QStringLiteral("--password"), password, QStringLiteral("--accept-consent"),
         QStringLiteral("--route"), QStringLiteral("/filelist"), QStringLiteral("--steps"), steps});
    if (!demo.waitForFinished(kRunMs)) {
        demo.kill();
        demo.waitForFinished();
        return QStringLiteral("the demo did not end");
    }
    const QString log = QString::fromUtf8(demo.readAll());
    if (demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0)
        return QStringLiteral("the demo failed: ") + log.right(3000);
    return {};
}

void TestDemoAccounts::copyRecordsOpenTheirLists_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("page");
    // The demo account has the camera recordings, whose copies the records icon opens.
    QTest::newRow("demo account: recording copies") << "13800000000"
                                                    << "Vantorix@2024"
                                                    << "remoteTransferListPage";
    // The family account of the old kind has only the cloud disk: its copies ("我的转存").
    QTest::newRow("old-kind account: cloud-disk copies") << "13700000003"
                                                         << "Legacy@2024"
                                                         << "cloneListPage";
}

// Both copy lists the README names can be reached in the demo, each by its folder page's records icon.
void TestDemoAccounts::copyRecordsOpenTheirLists()
{
    QFETCH(QString, mobile);
    QFETCH(QString, password);
    QFETCH(QString, page);
    QVERIFY(m_home.isValid());
    const QString outcome = run(mobile, password, QStringLiteral("wait-listing; tap copyRecordsMenu; wait ") + page);
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
}

QTEST_GUILESS_MAIN(TestDemoAccounts)
#include "tst_demo_accounts.moc"
