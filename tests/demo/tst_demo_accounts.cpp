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
    void footerSpeaksThePagesLanguage_data();
    void footerSpeaksThePagesLanguage();

private:
    // One run of the demo signed in as the account with these steps (and these further arguments);
    // empty, or what went wrong.
    QString run(const QString &mobile, const QString &password, const QString &steps, const QStringList &more = {});

    QTemporaryDir m_home;
};

QString TestDemoAccounts::run(const QString &mobile, const QString &password, const QString &steps,
                              const QStringList &more)
{
    QProcess demo;
    // The caller's language is none: the demo chooses the phone's.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    // A sanitizer build's run-time options reach the demo as they reach the suite.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    QDir().mkpath(m_home.filePath(QStringLiteral("run")));
    QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral(NAS_DEMO_PROGRAM),
               QStringList{QStringLiteral("--mobile"), mobile, QStringLiteral("--password"), password,
                           QStringLiteral("--accept-consent"), QStringLiteral("--route"), QStringLiteral("/filelist"),
                           QStringLiteral("--steps"), steps} +
                   more);
    if (!demo.waitForFinished(kRunMs)) {
        demo.kill();
        demo.waitForFinished();
        return QStringLiteral("the demo did not end");
    }
    const QString log = QString::fromUtf8(demo.readAll());
    if (demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0) {
        // The failed step's own line first: the log's tail is mostly its shutdown.
        QStringList failed;
        for (const QString &line : log.split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("demo step")) && line.contains(QStringLiteral("failed:")))
                failed << line;
        }
        return QStringLiteral("the demo failed: ") + failed.join(QLatin1Char('\n')) + QStringLiteral("\n") +
               log.right(3000);
    }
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

void TestDemoAccounts::footerSpeaksThePagesLanguage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("noMore");
    QTest::addColumn<QString>("updatedAt");
    // No LANG in the environment: the phone's language, Chinese.
    QTest::newRow("no LANG") << QStringList() << "没有更多数据了"
                             << "更新于";
    QTest::newRow("--locale en_US") << QStringList{QStringLiteral("--locale"), QStringLiteral("en_US")} << "No more"
                                    << "Update at";
}

// The folder list's footer, once its listing is in, reads the language the app was started in, not the
// process's default from before the app chose one.
void TestDemoAccounts::footerSpeaksThePagesLanguage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, noMore);
    QFETCH(QString, updatedAt);
    QVERIFY(m_home.isValid());
    const QString steps =
        QStringLiteral("wait-listing; expect-text footerText %1; expect-text footerInfoText %2").arg(noMore, updatedAt);
    const QString outcome = run(QStringLiteral("13800000000"), QStringLiteral("Vantorix@2024"), steps, arguments);
    QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
}

QTEST_GUILESS_MAIN(TestDemoAccounts)
#include "tst_demo_accounts.moc"
