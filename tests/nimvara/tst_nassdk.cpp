// The host SDK driven through the real bridge and engine channels into the module (libApp.so).

#include <engine/engine.h>
#include <nimvara/nas_sdk.h>
#include <nimvara/nimvara_plugin.h>

#include <QLoggingCategory>
#include <QMutex>
#include <QTest>

namespace {

// Guards s_log: Qt calls a message handler on whichever thread logs, while the test thread reads
// the list.
QMutex s_logMutex;
QStringList s_log;
// The handler that initTestCase replaced. recordMessage passes each message on to it, so the usual
// test output still appears.
QtMessageHandler s_previous = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // The inner block releases the lock before the message is passed on. QMutex is not
        // recursive, so a previous handler that logged something itself would otherwise deadlock
        // here.
        QMutexLocker lock(&s_logMutex);
        s_log.append(text);
    }
    if (s_previous)
        s_previous(type, context, text);
}

QStringList logLines()
{
    // Returns a copy made under the lock, so callers can walk the lines while other threads go on
    // logging.
    QMutexLocker lock(&s_logMutex);
    return s_log;
}

// The methods the bridge pushed to the module, in order, read from its log lines.
QStringList sentMethods()
{
    // The log is not cleared between tests, so the result covers the whole run so far, not just
    // the current test.
    QStringList methods;
    const QString marker = QStringLiteral("native send method to flutter , method: ");
    for (const QString &line : logLines()) {
        // Lines without the marker give -1 and are skipped. Otherwise the name runs from the end
        // of the marker to the next space or the end of the line, so "method: auth {...}" yields
        // "auth".
        const int at = line.indexOf(marker);
        if (at >= 0)
            methods << line.mid(at + marker.size()).section(QLatin1Char(' '), 0, 0);
    }
    return methods;
}

// One call of a completion, under the name its request was given in record().
struct Answer
{
    QString name;
    int code;
    QString message;
};

}  // namespace

// The tests depend on their order: they share the SDK singleton, the log and the engines. The
// first must leave the SDK uninitialised, the second starts m_engine and initialises the SDK, and
// the third needs it that way.
class TestNASSDK : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusalsBeforeTheEngineRuns();
    void requestsBeforeHandshakeArriveOnceInOrder();
    void secondInitialisationAnswersAtOnce();

private:
    // Makes a completion that appends to m_answers, so a completion called twice shows up as a
    // count of two in countOf(). It captures this, so the test object must outlive the request.
    NASSDK::Completion record(const QString &name)
    {
        return [this, name](int code, const QString &message) { m_answers.append({name, code, message}); };
    }
    int countOf(const QString &name) const
    {
        return int(
            std::count_if(m_answers.cbegin(), m_answers.cend(), [&](const Answer &a) { return a.name == name; }));
    }
    // Gives the first answer under that name, or nothing if none has come. The tests dereference
    // the result directly, so they first wait until the answer is there.
    std::optional<Answer> answerOf(const QString &name) const
    {
        for (const auto &a : m_answers)
            if (a.name == name)
                return a;
        return std::nullopt;
    }

    engine::Engine m_broken;
    engine::Engine m_engine;
    // Answers in the order the completions ran. The second test clears the list, so its sizes
    // count from there.
    QList<Answer> m_answers;
};

void TestNASSDK::initTestCase()
{
    s_previous = qInstallMessageHandler(recordMessage);
    // Messages of a disabled category do not reach the handler at all, and sentMethods() could
    // then find nothing of them.
    QLoggingCategory::setFilterRules(QStringLiteral("nas.*.info=true"));
}

void TestNASSDK::refusalsBeforeTheEngineRuns()
{
    auto &sdk = NASSDK::sharedInstance();
    sdk.initWithAppKey(QString(), &m_engine, record(QStringLiteral("empty key")));
    sdk.initWithAppKey(QStringLiteral("k"), nullptr, record(QStringLiteral("no engine")));
    // Key and engine are both given, so the missing plug-in registration is the only thing left to
    // refuse.
    sdk.initWithAppKey(QStringLiteral("k"), &m_broken, record(QStringLiteral("unregistered")));
    sdk.authWithAccount(QStringLiteral("13800000000"), QStringLiteral("pw"), QString(),
                        record(QStringLiteral("no area")));
    sdk.setAuthToken(QString(), 1, record(QStringLiteral("no token")));
    // Waits for all five refusals in whatever order they come; the lookups by name below need each
    // one to be present.
    QTRY_COMPARE(m_answers.size(), 5);
    QCOMPARE(answerOf(QStringLiteral("unregistered"))->code, 3000);
    QCOMPARE(answerOf(QStringLiteral("unregistered"))->message,
             QStringLiteral("flutter plugins has not been registered"));
    for (const QString &name : {QStringLiteral("empty key"), QStringLiteral("no engine"), QStringLiteral("no area"),
                                QStringLiteral("no token")}) {
        QCOMPARE(answerOf(name)->code, 4000);
        QCOMPARE(answerOf(name)->message, QStringLiteral("invalid arguments"));
    }

    // Registered, but the engine cannot load the module.
    NimvaraPlugin::registerWith(m_broken.registrarFor(QString::fromLatin1(NimvaraPlugin::pluginKey)));
    m_broken.setAppLibraryPath(QStringLiteral("/nonexistent/libApp.so"));
    sdk.initWithAppKey(QStringLiteral("k"), &m_broken, record(QStringLiteral("broken engine")));
    QTRY_VERIFY(answerOf(QStringLiteral("broken engine")).has_value());
    // With the plug-in now registered the refusal moves on from 3000 to 3001, the failure to start
    // the engine.
    QCOMPARE(answerOf(QStringLiteral("broken engine"))->code, 3001);
    QCOMPARE(answerOf(QStringLiteral("broken engine"))->message, QStringLiteral("flutter engine run with exception"));
    // None of the six refused calls may have initialised the singleton or pushed a method; the
    // next test compares the whole list of sent methods.
    QVERIFY(!sdk.sdkInitialized());
    QVERIFY(sentMethods().isEmpty());
}

void TestNASSDK::requestsBeforeHandshakeArriveOnceInOrder()
{
    auto &sdk = NASSDK::sharedInstance();
    // Drops the six refusals of the previous test, so that the sizes below count this test's
    // requests alone.
    m_answers.clear();
    NimvaraPlugin::registerWith(m_engine.registrarFor(QString::fromLatin1(NimvaraPlugin::pluginKey)));
    QVERIFY2(m_engine.run(QStringLiteral("mainNas")), qPrintable(m_engine.errorString()));

    // All of this happens before the module has had a chance to connect.
    int tokenCodeAsked = 0;
    sdk.addTokenCodeRequestListener([&](NASSDK::TokenCodeReply) { ++tokenCodeAsked; });
    sdk.initWithAppKey(QStringLiteral("demo-app-key"), &m_engine, record(QStringLiteral("sdk_init")));
    // Three requests of one method with different answers: each completion must get its own.
    // The module refuses the unknown type at once and answers the others in turn.
    sdk.setAuthToken(QStringLiteral("tok-BBB222"), 7, record(QStringLiteral("auth unknown type")));
    sdk.setAuthToken(QStringLiteral("tok-AAA111"), 1, record(QStringLiteral("auth token")));
    sdk.authWithAccount(QStringLiteral("13800000000"), QStringLiteral("pw-S3cret!"), QStringLiteral("500000"),
                        record(QStringLiteral("auth account")));
    sdk.openFileUpload({QStringLiteral("/photos")}, record(QStringLiteral("upload page")));
    sdk.logoutWithCompletion(record(QStringLiteral("logout")));
    // Six requests have been made, yet nothing may be pushed before the handshake.
    QVERIFY(sentMethods().isEmpty());

    // One answer for each of the six requests. The limit is 10 s, twice the default, since the
    // module must first connect.
    QTRY_COMPARE_WITH_TIMEOUT(m_answers.size(), 6, 10000);
    // The requests arrive in the order of the calls. Both setAuthToken and authWithAccount travel
    // as "auth", and openFileUpload as "set_init_route_params".
    QCOMPARE(sentMethods(),
             QStringList({QStringLiteral("sdk_init"), QStringLiteral("auth"), QStringLiteral("auth"),
                          QStringLiteral("auth"), QStringLiteral("set_init_route_params"), QStringLiteral("logout")}));
    QCOMPARE(answerOf(QStringLiteral("sdk_init"))->code, 200);
    QCOMPARE(answerOf(QStringLiteral("sdk_init"))->message, QString(""));
    QVERIFY(sdk.sdkInitialized());
    QCOMPARE(answerOf(QStringLiteral("upload page"))->code, 200);
    QCOMPARE(answerOf(QStringLiteral("upload page"))->message, QStringLiteral("Success"));
    QCOMPARE(answerOf(QStringLiteral("logout"))->code, 200);
    QCOMPARE(answerOf(QStringLiteral("logout"))->message, QStringLiteral("用户退出成功"));
    // The sign-ins reach the module and come back as its answer, each to its own completion.
    QCOMPARE(countOf(QStringLiteral("auth unknown type")), 1);
    QCOMPARE(answerOf(QStringLiteral("auth unknown type"))->code, 4000);
    QCOMPARE(answerOf(QStringLiteral("auth unknown type"))->message, QStringLiteral("未知的授权类型"));
    for (const QString &name : {QStringLiteral("auth token"), QStringLiteral("auth account")}) {
        // A count of one shows that a completion got neither a second answer nor one meant for
        // another sign-in.
        QCOMPARE(countOf(name), 1);
        QCOMPARE(answerOf(name)->code, 9000);
    }
    // In the order the answers came.
    QStringList authOrder;
    for (const Answer &a : std::as_const(m_answers))
        if (a.name.startsWith(QLatin1String("auth")))
            authOrder << a.name;
    QCOMPARE(authOrder, QStringList({QStringLiteral("auth unknown type"), QStringLiteral("auth token"),
                                     QStringLiteral("auth account")}));

    // One more round trip: nothing answered earlier is answered again.
    sdk.logoutWithCompletion(record(QStringLiteral("logout again")));
    QTRY_COMPARE(countOf(QStringLiteral("logout again")), 1);
    // Six earlier answers and the new one make seven; a larger size would mean that an old
    // completion ran again.
    QCOMPARE(m_answers.size(), 7);
    QCOMPARE(tokenCodeAsked, 0);
    QVERIFY(!sentMethods().contains(QStringLiteral("request_token_code")));

    // No bridge line carries a password or a token.
    const QString all = logLines().join(QLatin1Char('\n'));
    for (const QString &secret :
         {QStringLiteral("tok-AAA111"), QStringLiteral("tok-BBB222"), QStringLiteral("pw-S3cret!")})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
    // The masked field shows that the sign-in was logged, so the search above did not pass merely
    // because there was nothing to find.
    QVERIFY(all.contains(QStringLiteral("\"pwd\":\"***\"")));
}

void TestNASSDK::secondInitialisationAnswersAtOnce()
{
    const int sent = int(sentMethods().size());
    std::optional<Answer> second;
    // The key differs from the first one, yet the initialised SDK answers 200 and sends the module
    // no second sdk_init.
    NASSDK::sharedInstance().initWithAppKey(QStringLiteral("another-key"), &m_engine,
                                            [&](int code, const QString &message) {
                                                second = Answer{{}, code, message};
                                            });
    QTRY_VERIFY(second.has_value());
    QCOMPARE(second->code, 200);
    // QCOMPARE with an empty string would also accept a null one, so isNull() is needed to show
    // that no message is given here.
    QVERIFY(second->message.isNull());
    QCOMPARE(sentMethods().size(), sent);
}

QTEST_MAIN(TestNASSDK)
#include "tst_nassdk.moc"
