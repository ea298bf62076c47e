// The album mini-program plug-in against the recording mini-program container.

#include <engine/method_channel.h>
#include <platform/mini_program/brivo_component_manager.h>
#include <platform/mini_program/cloud_mini_program_service.h>
#include <plugins/pelvarin/native/pelvarin_plugin.h>
#include <plugins/pelvarin/native/pelvarin_settings.h>

#include <QLabel>
#include <QTest>

using engine::MethodResult;

// Each test plays the app's side of the channel: it invokes a method over m_messenger, the plug-in
// registered once in initTestCase handles it, and the effects are read from what the shared
// BrivoComponentManager recorded.
class TestPelvarin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void platformVersion();
    void configOpensTheAlbum();
    void testAccountNeedsTestMode();
    void unknownMethodIsNotImplemented();
    void containerRequests();

private:
    // Joins the plug-in to the channels the tests create; both ends must use this same messenger
    // to reach each other.
    engine::Messenger m_messenger;
    // The visible window of the app, which the plug-in is expected to hand to the router as
    // context when it opens the album.
    QWidget m_hostWindow;
};

void TestPelvarin::initTestCase()
{
    PelvarinPlugin::registerWith(engine::PluginRegistrar(&m_messenger, QString::fromLatin1(PelvarinPlugin::pluginKey)));
    m_hostWindow.resize(375, 812);
    m_hostWindow.show();
}

void TestPelvarin::init()
{
    // The manager is shared by the whole process. Clearing its records before each test lets the
    // tests compare openCalls(), clearCount() and resetCalls() with exact numbers.
    platform::BrivoComponentManager::sharedInstance().reset();
    // testAccountNeedsTestMode leaves the flag on, so it is put back here before the next test.
    PelvarinSettings::current().testMode = false;
}

void TestPelvarin::platformVersion()
{
    std::optional<MethodResult> result;
    // The channel object is gone after this statement, but the answer still reaches the lambda
    // later; hence the wait on result.
    engine::MethodChannel(&m_messenger, QStringLiteral("torvik.im/pelvarin"), engine::Side::App)
        .invokeMethod(QStringLiteral("getPlatformVersion"), {}, [&](MethodResult r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->isSuccess());
    QVERIFY(result->value.toString().startsWith(QStringLiteral("iOS ")));
    // "iOS " is four characters long, so a longer text means that a version follows it.
    QVERIFY(result->value.toString().size() > 4);
}

void TestPelvarin::configOpensTheAlbum()
{
    bool answered = false;
    engine::MethodChannel(&m_messenger, QStringLiteral("torvik.im/pelvarin"), engine::Side::App)
        .invokeMethod(QStringLiteral("initWithMiniProgramConfig"),
                      QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("album-tok"),
                                   QStringLiteral("13912345678")},
                      [&](MethodResult) { answered = true; });
    auto &manager = platform::BrivoComponentManager::sharedInstance();
    // The call crosses the messenger, so its effect is waited for. The checks after this line can
    // then read the recorded state directly.
    QTRY_COMPARE(manager.appRouter().openCalls().size(), 1);

    const auto &config = manager.miniProgramService().config();
    QVERIFY(config.has_value());
    // Neither "a" nor "b" from the arguments turns up as the key. Of the four arguments, the third
    // comes back as the access token and the fourth as the phone number.
    QCOMPARE(config->appKey, QStringLiteral("mossygardenkit"));
    QCOMPARE(config->appSecret, PelvarinSettings::defaults().appSecret);
    // Comparing with defaults() alone would also pass if both were empty or cut short; the length
    // rules that out.
    QCOMPARE(config->appSecret.size(), 88);
    QCOMPARE(config->phoneNumber, QStringLiteral("13912345678"));
    QCOMPARE(config->accessToken, QStringLiteral("album-tok"));
    // The list is left unset, which is different from an empty list.
    QVERIFY(!config->whiteLists.has_value());
    QVERIFY(manager.miniProgramService().delegate() != nullptr);

    const auto &open = manager.appRouter().openCalls().first();
    QCOMPARE(open.url, QStringLiteral("brivoMNP://openMiniProgram"));
    const QVariantMap expected{{QStringLiteral("appId"), QStringLiteral("c7a41e9d")},
                               {QStringLiteral("name"), QStringLiteral("相册")},
                               {QStringLiteral("startUrl"), QStringLiteral("index.html")},
                               {QStringLiteral("versionType"), 1u},
                               {QStringLiteral("screenType"), 1000u}};
    QCOMPARE(open.params, expected);
    // QVariant compares numbers by value across integer types, so the map comparison would also
    // accept a signed 1. This pins the type as unsigned.
    QCOMPARE(open.params.value(QStringLiteral("versionType")).typeId(), int(QMetaType::UInt));
    QCOMPARE(open.context.data(), &m_hostWindow);

    QWidget *window = manager.appRouter().lastWindow();
    QVERIFY(window && window->isVisible());
    const QString text = window->findChild<QLabel *>(QStringLiteral("miniProgramLabel"))->text();
    QVERIFY(text.contains(QStringLiteral("相册")));
    QVERIFY(text.contains(QStringLiteral("index.html")));
    QVERIFY(!answered);  // the module does not wait for the album
}

void TestPelvarin::testAccountNeedsTestMode()
{
    std::optional<MethodResult> refused;
    engine::MethodChannel(&m_messenger, QStringLiteral("torvik.im/pelvarin"), engine::Side::App)
        .invokeMethod(QStringLiteral("test"), {}, [&](MethodResult r) { refused = r; });
    // With test mode off the call must answer with an error, and the router must have recorded
    // nothing.
    QTRY_VERIFY(refused.has_value());
    QVERIFY(refused->isError());
    auto &manager = platform::BrivoComponentManager::sharedInstance();
    QVERIFY(manager.appRouter().openCalls().isEmpty());

    PelvarinSettings::current().testMode = true;
    engine::MethodChannel(&m_messenger, QStringLiteral("torvik.im/pelvarin"), engine::Side::App)
        .invokeMethod(QStringLiteral("test"), {}, [](MethodResult) {});
    // The same call now opens the album. Its own answer is ignored, since the recorded open call
    // shows the effect.
    QTRY_COMPARE(manager.appRouter().openCalls().size(), 1);
    // The call passes no arguments, so the phone number and the token come from the plug-in
    // itself.
    QCOMPARE(manager.miniProgramService().config()->phoneNumber, QStringLiteral("19900002468"));
    QCOMPARE(manager.miniProgramService().config()->accessToken, QStringLiteral("A1BA13C7DCAF8846544503BE9A28BE30"));
}

void TestPelvarin::unknownMethodIsNotImplemented()
{
    std::optional<MethodResult> result;
    engine::MethodChannel(&m_messenger, QStringLiteral("torvik.im/pelvarin"), engine::Side::App)
        .invokeMethod(QStringLiteral("fetchWXFiles"), {}, [&](MethodResult r) { result = r; });
    QTRY_VERIFY(result.has_value());
    // "Not implemented" is a reply of its own kind, apart from success and from the error that a
    // refused "test" call gives.
    QVERIFY(result->isNotImplemented());
}

void TestPelvarin::containerRequests()
{
    engine::MethodChannel(&m_messenger, QStringLiteral("torvik.im/pelvarin"), engine::Side::App)
        .invokeMethod(QStringLiteral("initWithMiniProgramConfig"),
                      QVariantList{QString(), QString(), QStringLiteral("t"), QStringLiteral("p")},
                      [](MethodResult) {});
    auto &manager = platform::BrivoComponentManager::sharedInstance();
    // init() has reset the manager, so the delegate appears only once the plug-in has handled the
    // configuration. The pointer must not be taken before that.
    QTRY_VERIFY(manager.miniProgramService().delegate() != nullptr);
    auto *delegate = manager.miniProgramService().delegate();

    // The delegate is called directly, as the container would do it, and its effect is there on
    // return, so the counts are compared without waiting.
    delegate->JSSDKToLogout();
    QCOMPARE(manager.miniProgramService().clearCount(), 1);
    delegate->toLogin();
    QCOMPARE(manager.miniProgramService().resetCalls().size(), 1);
    const auto reset = manager.miniProgramService().resetCalls().first();
    QCOMPARE(reset.token, QStringLiteral("Marlo账号accessToken"));
    QCOMPARE(reset.phoneNumber, QStringLiteral("用户手机号"));
    QCOMPARE(reset.familyCloudInfo,
             QVariantMap({{QStringLiteral("familyId"), QString()}, {QStringLiteral("familyName"), QString()}}));
}

QTEST_MAIN(TestPelvarin)
#include "tst_pelvarin.moc"
