// The module's end of the host protocol against a scripted host: handshake, decoding and
// answers of host events, and the module's own requests with the host's possible answers.

#include "host_end_fixture.h"
#include "tests/support/test_login.h"

#include <auth/bloc/auth_bloc.h>
#include <bridge/nas_event_plugin.h>
#include <http/internal/http_servers.h>
#include <login/repository/auth_repository.h>
#include <widget/loading/common_toast.h>

#include <engine/engine.h>
#include <engine/event_channel.h>
#include <platform/app_paths.h>
#include <platform/platform_os.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using engine::MethodResult;

namespace {
// Builds the nested maps of the data rows in one expression. Entries go in one by one through
// insert, so a key given twice keeps its last value.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap m;
    for (const auto &[k, v] : entries) m.insert(k, v);
    return m;
}

// Gives the compact JSON form of a map, for hosts that send text instead of a map. Calls can be
// nested: json() around the arguments and again around the event yields JSON text inside JSON
// text.
QString json(const QVariantMap &m)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(m)).toJson(QJsonDocument::Compact));
}

// Joins the text of all files under NasLog, subfolders included, and skips a file that cannot be
// opened. The directory order is not fixed, so callers may search the result for a line but not
// rely on where it stands.
QString allLogText()
{
    QString text;
    QDirIterator it(platform::AppPaths::documentsDir() + QStringLiteral("/NasLog"), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}
}  // namespace

// One engine and one scripted host serve the whole run, and the plug-in is a process-wide
// instance. Recorded calls, the scripted answer and the back-button cache therefore carry over
// from case to case. A case clears the calls before counting them and sets the answer back to null
// when it has scripted one.
class TestNasEventPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void handshakeIsSentOnce();
    void hostEventIsAnswered_data();
    void hostEventIsAnswered();
    void forwardedLogLineIsWrittenNotAnswered();
    void backButtonAnswerIsCachedOnlyOnSuccess();
    void tokenCodeAnswers_data();
    void tokenCodeAnswers();
    void videoPlayRefusalShowsToast_data();
    void videoPlayRefusalShowsToast();
    void openSchemaNeedsIntegerCode();
    void albumOpensThroughHostOnlyOnAndroid_data();
    void albumOpensThroughHostOnlyOnAndroid();
    void cleanup();

private:
    engine::Engine m_engine;
    // Null until initTestCase, because the fixture needs the messenger of an engine that already
    // runs. Ownership is shared with the stream handler registration.
    std::shared_ptr<HostEndFixture> m_host;
    nastest::TestLogin m_login;
};

void TestNasEventPlugin::initTestCase()
{
    // Has to be set before run(). QStringLiteral takes only a literal, so the build must define
    // the macro as a quoted path.
    m_engine.setAppLibraryPath(QStringLiteral(EMPTY_APP_LIBRARY));
    // A failure here ends the set-up, and Qt Test then skips the cases instead of running them
    // against an engine that never started.
    QVERIFY2(m_engine.run(QStringLiteral("mainNas")), qPrintable(m_engine.errorString()));
    m_host = std::make_shared<HostEndFixture>(m_engine.messenger());
    // The host must be registered under this channel name before the first startConnect(), or the
    // handshake would find no listener to count.
    m_engine.messenger()->setStreamHandler(QStringLiteral("im.torvik.nas.sdk/nas-flutter-receiver"), m_host);
    AuthBloc::get();  // answers the valid "auth" and "logout", as in the running module
    // A sign-in that reaches the machine asks a location service nobody listens on.
    HttpServers::setLbsProduction(QStringLiteral("http://127.0.0.1:9/"));
}

// Qt Test runs the slots in declaration order, and the later cases push events without calling
// startConnect() themselves. Keep this case first.
void TestNasEventPlugin::handshakeIsSentOnce()
{
    NasEventPlugin::instance().startConnect();
    NasEventPlugin::instance().startConnect();
    QTRY_COMPARE(m_host->listens, 1);
    // The whole map is compared, so "data" has to be present with a null value; leaving the key
    // out would make the maps differ.
    const QVariantMap expected{
        {QStringLiteral("method"), QStringLiteral("bridge_connect")},
        {QStringLiteral("result"), map({{"code", 200}, {"message", QString()}, {"data", QVariant()}})}};
    QCOMPARE(m_host->listenArguments.toMap(), expected);
    QVERIFY(NasEventPlugin::instance().isConnected());
    QCOMPARE(m_host->listens, 1);
}

// Events come as a map, as JSON text, as a list or as broken text. The method column is the name
// the answer must carry, and is empty where the module reports none.
void TestNasEventPlugin::hostEventIsAnswered_data()
{
    QTest::addColumn<QVariant>("event");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const auto authEvent = [](QVariantMap args) { return map({{"method", "auth"}, {"arguments", args}}); };
    QTest::newRow("sdk_init empty key") << QVariant(map({{"method", "sdk_init"}, {"arguments", map({{"appkey", ""}})}}))
                                        << "sdk_init" << 4000 << "appkey不能为空";
    // Encoded twice: the event is JSON text and its arguments are JSON text inside it, so both
    // layers have to be decoded to find the key.
    QTest::newRow("sdk_init key as json text")
        << QVariant(json(map({{"method", "sdk_init"}, {"arguments", json(map({{"appkey", "k"}}))}}))) << "sdk_init"
        << 200 << "";
    // Both fields are bad here, the mobile missing and the area empty. The answer naming the
    // mobile fixes the order of the two checks.
    QTest::newRow("auth mobile checked first")
        << QVariant(authEvent(map({{"type", 3}, {"areaNo", ""}}))) << "auth" << 4000 << "mobile不能为空";
    QTest::newRow("auth empty area (json)")
        << QVariant(json(authEvent(map({{"type", 3}, {"mobile", "13800000000"}, {"areaNo", ""}})))) << "auth" << 4000
        << "areaNo不能为空";
    QTest::newRow("auth empty token") << QVariant(authEvent(map({{"type", 1}, {"token", ""}}))) << "auth" << 4000
                                      << "授权token不能为空";
    // The token is filled in, so the refusal can come only from the type and not from the
    // empty-token check of the row above.
    QTest::newRow("auth type 7") << QVariant(authEvent(map({{"type", 7}, {"token", "t"}}))) << "auth" << 4000
                                 << "未知的授权类型";
    QTest::newRow("auth type -1 (json)") << QVariant(json(authEvent(map({{"type", -1}, {"token", "t"}})))) << "auth"
                                         << 4000 << "未知的授权类型";
    // Passes all argument checks, so the answer comes from the sign-in attempt itself: the
    // loopback address set in initTestCase refuses the connection, which gives 9000 and the
    // network message.
    QTest::newRow("auth valid reaches the machine")
        << QVariant(authEvent(map({{"type", 0}, {"token", "t"}}))) << "auth" << 9000 << "网络未连接，请检查后再试";
    // Carries no arguments at all and still succeeds, whereas sdk_init without arguments is
    // answered with 4000.
    QTest::newRow("logout as json text") << QVariant(json(map({{"method", "logout"}}))) << "logout" << 200
                                         << "用户退出成功";
    QTest::newRow("logout as map") << QVariant(map({{"method", "logout"}})) << "logout" << 200 << "用户退出成功";
    QTest::newRow("init route, nobody signed in")
        << QVariant(map({{"method", "set_init_route_params"},
                         {"arguments", map({{"path", "/file/selector"}, {"arguments", QVariantList{1}}})}}))
        << "set_init_route_params" << 200 << "Success";
    // The unknown name is echoed back with 4004, so the host can tell which call was not
    // understood.
    QTest::newRow("unknown method") << QVariant(map({{"method", "foo"}})) << "foo" << 4004 << "调用方法底层未实现";
    QTest::newRow("unknown method (json)")
        << QVariant(json(map({{"method", "foo"}}))) << "foo" << 4004 << "调用方法底层未实现";
    // A list has no method to read, so the answer has an empty name. Text cut off in the middle of
    // the JSON, in the next row, ends the same way.
    QTest::newRow("list event") << QVariant(QVariantList{1, 2}) << "" << 4004 << "调用方法底层未实现";
    QTest::newRow("broken json") << QVariant(QStringLiteral("{\"method\":")) << "" << 4004 << "调用方法底层未实现";
    // A well-formed log line gets no answer, but one whose arguments are a list does. It is
    // handled like an unreadable event: 4004 with an empty name, although the event did name a
    // method.
    QTest::newRow("logger with list arguments")
        << QVariant(map({{"method", "report_native_logger"}, {"arguments", QVariantList{1}}})) << "" << 4004
        << "调用方法底层未实现";
    QTest::newRow("sdk_init without arguments")
        << QVariant(map({{"method", "sdk_init"}})) << "sdk_init" << 4000 << "invalid arguments";
    // The text "1" is not converted to the number 1; a type that is not an integer counts as
    // invalid arguments, not as an unknown type.
    QTest::newRow("auth type as text") << QVariant(authEvent(map({{"type", "1"}, {"token", "t"}}))) << "auth" << 4000
                                       << "invalid arguments";
    // The event is a readable map that merely lacks its method, hence 4000 and not the 4004 given
    // for a list or broken text.
    QTest::newRow("method missing") << QVariant(map({{"arguments", map({})}})) << "" << 4000 << "invalid arguments";
    // 2^32 + 3: its low 32 bits would read as type 3.
    QTest::newRow("auth type past 32 bits")
        << QVariant(authEvent(map({{"type", qint64(4294967299LL)}, {"token", "t"}}))) << "auth" << 4000
        << "invalid arguments";
    // The same number through JSON text: the range check must hold after text decoding as well as
    // for a value that arrives as a 64-bit integer.
    QTest::newRow("auth type past 32 bits (json)")
        << QVariant(json(authEvent(map({{"type", qint64(4294967299LL)}, {"token", "t"}})))) << "auth" << 4000
        << "invalid arguments";
}

// Pushes one event, waits for the module's call back to the host and checks name, code, message
// and data. A second event then serves as a marker to show that the first was answered once.
void TestNasEventPlugin::hostEventIsAnswered()
{
    QFETCH(QVariant, event);
    QFETCH(QString, method);
    QFETCH(int, code);
    QFETCH(QString, message);

    m_host->calls.clear();
    m_host->push(event);
    QTRY_COMPARE(m_host->calls.size(), 1);
    // Taken as a copy, because the probe below appends to the same list and could move its
    // elements.
    const auto call = m_host->calls.first();
    QCOMPARE(call.method, method);
    const QVariantMap result = call.arguments.toMap();
    // A missing code would read as 0, which no row expects, so it fails here too.
    QCOMPARE(result.value(QStringLiteral("code")).toInt(), code);
    QCOMPARE(result.value(QStringLiteral("message")).toString(), message);
    // Needed besides the null check: value() also returns a null variant for a key that is absent.
    QVERIFY(result.contains(QStringLiteral("data")));
    QVERIFY(result.value(QStringLiteral("data")).isNull());
    // Exactly one answer per event.
    m_host->push(map({{"method", "probe"}}));
    // The probe is itself an unknown method and is answered under its own name. A second answer to
    // the first event arriving ahead of it would take index 1 and fail the name check.
    QTRY_COMPARE(m_host->calls.size(), 2);
    QCOMPARE(m_host->calls.at(1).method, QStringLiteral("probe"));
}

// Sends three log events and then a probe. Since the probe's answer is the first call recorded,
// none of the three was answered before it.
void TestNasEventPlugin::forwardedLogLineIsWrittenNotAnswered()
{
    m_host->calls.clear();
    m_host->push(
        map({{"method", "report_native_logger"}, {"arguments", map({{"level", 5}, {"message", "disk almost full"}})}}));
    // Arguments as JSON text, with an error message but no stack trace. The record then shows
    // level 3 as "[D]" and the missing trace as "null".
    m_host->push(map({{"method", "report_native_logger"},
                      {"arguments", json(map({{"level", 3}, {"message", "x1"}, {"errorMsg", "boom"}}))}}));
    m_host->push(map({{"method", "report_native_logger"}, {"arguments", map({{"level", 6}, {"message", ""}})}}));
    m_host->push(map({{"method", "probe"}}));
    QTRY_COMPARE(m_host->calls.size(), 1);
    QCOMPARE(m_host->calls.first().method, QStringLiteral("probe"));
    // Level 5 comes out as "[W]". The files are read again until the line turns up, as it may
    // reach the disk later than the probe's answer reaches the host.
    QTRY_VERIFY(allLogText().contains(QStringLiteral("[W]|disk almost full")));
    // The line break inside the forwarded message is written escaped, so it cannot start a record.
    QVERIFY(allLogText().contains(QStringLiteral("[D]|x1 \\nNasNativeException[message]: boom, [stacktrace]: null")));
}

// Asks three times. Code 500 gives false and leaves the cache at -1, code 200 with "true" gives
// true and fills it, and the third request is served without the host. Later cases in this process
// keep the filled cache.
void TestNasEventPlugin::backButtonAnswerIsCachedOnlyOnSuccess()
{
    auto &plugin = NasEventPlugin::instance();
    // The data already says "true", so the false expected below can come only from the code.
    QVariantMap answer = map({{"code", 500}, {"data", "true"}});
    // The lambda reads the map by reference, so assigning a new map below changes the next reply
    // without scripting the host again.
    m_host->answer = [&](const HostEndFixture::Call &) { return MethodResult::success(answer); };
    m_host->calls.clear();

    std::optional<bool> shown;
    auto running = plugin.requestBackButtonValue().then([&](bool v) { shown = v; });
    QTRY_VERIFY(shown.has_value());
    QCOMPARE(*shown, false);
    QCOMPARE(plugin.backButtonCache(), -1);

    answer = map({{"code", 200}, {"data", "true"}});
    shown.reset();
    auto running2 = plugin.requestBackButtonValue().then([&](bool v) { shown = v; });
    QTRY_VERIFY(shown.has_value());
    QCOMPARE(*shown, true);
    // Two calls for two requests: the failed first answer was not remembered, and the host was
    // asked again.
    QCOMPARE(m_host->calls.size(), 2);

    shown.reset();
    auto running3 = plugin.requestBackButtonValue().then([&](bool v) { shown = v; });
    QTRY_VERIFY(shown.has_value());
    QCOMPARE(*shown, true);
    QCOMPARE(m_host->calls.size(), 2);  // answered from the cache
    // The host outlives this case while the lambda refers to its local map, so the script is
    // removed before the map goes.
    m_host->answer = nullptr;
}

// Three outcomes are kept apart: a failed call, a call that worked but gave no code, and a code
// that may be empty text.
void TestNasEventPlugin::tokenCodeAnswers_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("hostFails");
    QTest::addColumn<QVariant>("expected");  // a text, or null for no token code

    QTest::newRow("json text with code") << QVariant(json(map({{"code", 200}, {"data", map({{"tokenCode", "abc"}})}})))
                                         << false << QVariant(QStringLiteral("abc"));
    // Success with a data map that lacks the code counts as an empty code, not as no code.
    QTest::newRow("empty data map") << QVariant(map({{"code", 200}, {"data", map({})}})) << false
                                    << QVariant(QStringLiteral(""));
    // A code other than 200 wins over the data: the token code is there but must not be used.
    QTest::newRow("code -1") << QVariant(map({{"code", -1}, {"data", map({{"tokenCode", "abc"}})}})) << false
                             << QVariant();
    QTest::newRow("only a message") << QVariant(map({{"message", "m"}})) << false << QVariant();
    // 2^32 + 200: its low 32 bits would read as success.
    QTest::newRow("code past 32 bits") << QVariant(map(
                                              {{"code", qint64(4294967496LL)}, {"data", map({{"tokenCode", "abc"}})}}))
                                       << false << QVariant();
    // Success with a null value is no failure. Only the next row, where the host does not
    // implement the method, sets the failed flag.
    QTest::newRow("no answer value") << QVariant() << false << QVariant();
    QTest::newRow("host fails") << QVariant() << true << QVariant();
}

void TestNasEventPlugin::tokenCodeAnswers()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, hostFails);
    QFETCH(QVariant, expected);

    m_host->answer = [&](const HostEndFixture::Call &) {
        return hostFails ? MethodResult::notImplemented() : MethodResult::success(answer);
    };
    // The outer optional tells whether the call has finished, the inner one whether the host gave
    // a code.
    std::optional<HostCallResult<std::optional<QString>>> result;
    auto running = NasEventPlugin::instance().requestTokenCode().then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->failed, hostFails);
    // A variant holding an empty, non-null string is itself not null, so the "empty data map" row
    // still demands a value.
    QCOMPARE(result->value.has_value(), !expected.isNull());
    if (!expected.isNull())
        QCOMPARE(*result->value, expected.toString());
    m_host->answer = nullptr;
}

void TestNasEventPlugin::videoPlayRefusalShowsToast_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("hostFails");
    QTest::addColumn<QString>("toast");

    // An empty message is shown as it is; the default text stands in only when the key is missing,
    // as in the next row.
    QTest::newRow("refused with empty message") << QVariant(map({{"code", 4000}, {"message", ""}})) << false << "";
    QTest::newRow("refused without message") << QVariant(map({{"code", 4000}})) << false << "暂不支持播放";
    QTest::newRow("refused as json text")
        << QVariant(json(map({{"code", 4000}, {"message", "no player"}}))) << false << "no player";
    // 4294967496 is 2^32 + 200. Cut to 32 bits it would pass for success and no toast would
    // appear; read in full it is a refusal without a message.
    QTest::newRow("code past 32 bits") << QVariant(map({{"code", qint64(4294967496LL)}})) << false << "暂不支持播放";
    QTest::newRow("no answer value") << QVariant() << false << "result map is null";
    QTest::newRow("host fails") << QVariant() << true << "暂不支持播放";
}

void TestNasEventPlugin::videoPlayRefusalShowsToast()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, hostFails);
    QFETCH(QString, toast);

    // The last toast is kept between rows. This marker makes sure the text compared below was set
    // by this request, which matters most for the row that expects an empty one.
    CommonToast::show(QStringLiteral("before"));
    m_host->calls.clear();
    m_host->answer = [&](const HostEndFixture::Call &) {
        return hostFails ? MethodResult::error(QStringLiteral("MissingPluginException"))
                         : MethodResult::success(answer);
    };
    // Nothing is returned to wait on here, so the toast is the sign that the host's answer has
    // been handled.
    NasEventPlugin::instance().requestVideoPlay(QStringLiteral("http://127.0.0.1/v.mp4"), QStringLiteral("v.mp4"));
    QTRY_COMPARE(CommonToast::lastMessage(), toast);
    QCOMPARE(m_host->calls.size(), 1);
    QCOMPARE(m_host->calls.first().arguments.toMap(),
             map({{"videoURL", "http://127.0.0.1/v.mp4"}, {"videoName", "v.mp4"}}));
    m_host->answer = nullptr;
}

// Tries the text "200", then 2^32 + 200, then the integer 200; only the last counts as opened.
void TestNasEventPlugin::openSchemaNeedsIntegerCode()
{
    m_host->answer = [](const HostEndFixture::Call &) { return MethodResult::success(map({{"code", "200"}})); };
    std::optional<HostCallResult<bool>> result;
    auto running =
        NasEventPlugin::instance().openNative3rdApp(QStringLiteral("x://y")).then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    // A code of the wrong type is still an answer: the call did not fail, it just did not open the
    // app.
    QVERIFY(!result->failed);
    QCOMPARE(result->value, false);

    m_host->answer = [](const HostEndFixture::Call &) {
        return MethodResult::success(map({{"code", qint64(4294967496LL)}}));
    };
    // Without the reset the wait below would end at once on the previous result.
    result.reset();
    auto running2 =
        NasEventPlugin::instance().openNative3rdApp(QStringLiteral("x://y")).then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->value, false);

    m_host->answer = [](const HostEndFixture::Call &) { return MethodResult::success(map({{"code", 200}})); };
    result.reset();
    auto running3 =
        NasEventPlugin::instance().openNative3rdApp(QStringLiteral("x://y")).then([&](auto r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(result->value, true);
    m_host->answer = nullptr;
}

// Qt Test calls this after each data row too, so a row does not start with the sign-in of the one
// before.
void TestNasEventPlugin::cleanup()
{
    m_login.restart();
}

void TestNasEventPlugin::albumOpensThroughHostOnlyOnAndroid_data()
{
    QTest::addColumn<bool>("android");
    QTest::addColumn<bool>("hostFails");
    QTest::newRow("ios") << false << false;
    QTest::newRow("android") << true << false;
    // The failing row also shows that Android does not fall back to the mini-program channel when
    // the host refuses.
    QTest::newRow("android, host lacks the method") << true << true;
}

void TestNasEventPlugin::albumOpensThroughHostOnlyOnAndroid()
{
    QFETCH(bool, android);
    QFETCH(bool, hostFails);
    // Kept as a named local so that the chosen platform holds until the case ends; a temporary
    // would be gone after this line.
    const platform::Platform::Scope os(android ? platform::Platform::OS::Android : platform::Platform::OS::iOS);
    AuthRepository &repo = AuthRepository::instance();
    AuthInfo info;
    info.mobile = QStringLiteral("13800000000");
    // The phone number and the token are stored separately, and both must turn up in the arguments
    // checked below.
    repo.setAuthInfo(info);
    repo.setAiAccessToken(QStringLiteral("album-token"));

    // The mini-program plug-in takes the call and, like the real one, never answers it.
    auto pelvarinCalls = std::make_shared<QVariantList>();
    // Takes the native side of the mini-program channel on the same messenger, so a call the
    // module sends there lands in the handler below.
    const engine::MethodChannel pelvarin(m_engine.messenger(), QStringLiteral("torvik.im/pelvarin"),
                                         engine::Side::Native);
    // The reply object is taken unnamed and never used, which is what keeps the module's call
    // pending. The list is captured as a shared pointer, so the handler owns a share of it.
    pelvarin.setMethodCallHandler(
        [pelvarinCalls](engine::MethodCall call, engine::Reply) { pelvarinCalls->append(call.arguments); });
    m_host->calls.clear();
    m_host->answer = [&](const HostEndFixture::Call &) {
        return hostFails ? MethodResult::notImplemented() : MethodResult::success(QVariant());
    };

    // Shared: on iOS the task outlives this test without ever finishing.
    auto result = std::make_shared<std::optional<MethodResult>>();
    auto running =
        NasEventPlugin::instance().openH5App(&repo.current()).then([result](MethodResult r) { *result = r; });
    if (android) {
        QTRY_VERIFY(result->has_value());
        QCOMPARE((*result)->isSuccess(), !hostFails);
        QCOMPARE(m_host->calls.size(), 1);
        QCOMPARE(m_host->calls.first().method, QStringLiteral("open_h5_app"));
        QCOMPARE(m_host->calls.first().arguments.toMap(), map({{"token", "album-token"}, {"phone", "13800000000"}}));
        QVERIFY(pelvarinCalls->isEmpty());
    } else {
        // This channel takes its values by position: two empty texts first, then the token and the
        // phone number, unlike the named keys sent to the host.
        QTRY_COMPARE(pelvarinCalls->size(), 1);
        QCOMPARE(pelvarinCalls->first().toList(),
                 (QVariantList{QString(), QString(), QStringLiteral("album-token"), QStringLiteral("13800000000")}));
        // Gives an answer already in the queue the chance to arrive before the result is declared
        // pending.
        QCoreApplication::processEvents();
        QVERIFY(!result->has_value());  // nothing answers, so it stays pending
        QVERIFY(m_host->calls.isEmpty());
    }
    // Handler, script and stored sign-in all live outside this case, so each is taken back here.
    pelvarin.setMethodCallHandler({});
    m_host->answer = nullptr;
    repo.clear();
}

QTEST_MAIN(TestNasEventPlugin)
#include "tst_nas_event_plugin.moc"
