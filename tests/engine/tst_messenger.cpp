/*
 * Drives method calls and an event stream between the two ends of a named channel, all in one
 * process over a Messenger that each test builds for itself. A call goes out from the App side, a
 * handler on the Native side answers through its Reply, and the result reaches the caller only
 * when the event loop turns. That is why the tests poll with the QTRY macros instead of reading a
 * result straight after the call.
 */
#include <engine/event_channel.h>
#include <engine/method_channel.h>

#include <QSignalSpy>
#include <QTest>

using namespace engine;

class TestMessenger : public QObject
{
    Q_OBJECT
private slots:
    void replyArrivesLaterAndOnce();
    void missingHandlerIsAnError();
    void coroutineInvoke();
    void messengerDestroyedWhileAwaited();
    void eventStreamDeliversUntilCancelled();
};

void TestMessenger::replyArrivesLaterAndOnce()
{
    Messenger messenger;
    MethodChannel native(&messenger, QStringLiteral("ch"), Side::Native);
    MethodChannel app(&messenger, QStringLiteral("ch"), Side::App);
    native.setMethodCallHandler([](MethodCall call, Reply reply) {
        reply(MethodResult::success(call.arguments.toMap().value(QStringLiteral("x")).toInt() + 1));
        reply(MethodResult::success(99));  // ignored: a reply counts once
    });
    int calls = 0;
    QVariant value;
    app.invokeMethod(QStringLiteral("m"), QVariantMap{{QStringLiteral("x"), 41}}, [&](MethodResult r) {
        ++calls;
        value = r.value;
    });
    QCOMPARE(calls, 0);  // never inside the caller
    QTRY_COMPARE(calls, 1);
    // The argument 41 comes back as 41 + 1 = 42; a 99 here would mean the second reply had won.
    QCOMPARE(value.toInt(), 42);
    QCoreApplication::processEvents();  // a second reply would be delivered in this turn
    QCOMPARE(calls, 1);
}

void TestMessenger::missingHandlerIsAnError()
{
    Messenger messenger;
    MethodChannel app(&messenger, QStringLiteral("nobody"), Side::App);
    // The optional keeps "no answer yet" apart from an error answer, so the wait below ends on
    // either kind of result.
    std::optional<MethodResult> result;
    app.invokeMethod(QStringLiteral("m"), {}, [&](MethodResult r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->isError());
    QCOMPARE(result->errorCode, QStringLiteral("MissingPluginException"));
}

void TestMessenger::coroutineInvoke()
{
    Messenger messenger;
    MethodChannel native(&messenger, QStringLiteral("ch"), Side::Native);
    native.setMethodCallHandler([](MethodCall, Reply reply) { reply(MethodResult::notImplemented()); });
    MethodChannel app(&messenger, QStringLiteral("ch"), Side::App);
    std::optional<MethodResult> result;
    auto running = app.invoke(QStringLiteral("m")).then([&](MethodResult r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->isNotImplemented());
}

// A call whose messenger dies before anyone replies ends with "channel-closed" instead of never.
void TestMessenger::messengerDestroyedWhileAwaited()
{
    auto *messenger = new Messenger;
    MethodChannel native(messenger, QStringLiteral("ch"), Side::Native);
    // Moving the reply out of the handler leaves the call unanswered after the handler has
    // returned.
    Reply kept;
    native.setMethodCallHandler([&kept](MethodCall, Reply reply) { kept = std::move(reply); });
    MethodChannel app(messenger, QStringLiteral("ch"), Side::App);
    std::optional<MethodResult> result;
    auto running = app.invoke(QStringLiteral("m")).then([&](MethodResult r) { result = r; });
    // Waits until the handler has run, so that the call is pending on its reply, not still on its
    // way, when the messenger is deleted.
    QTRY_VERIFY(bool(kept));
    QVERIFY(!result);
    // Both channels and the kept reply outlive the messenger here, so their destructors run after
    // it has gone.
    delete messenger;
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QCOMPARE(result->errorCode, QStringLiteral("channel-closed"));
    // The late reply of a dead messenger is dropped.
    kept(MethodResult::success());
}

namespace {
// Stream handler that keeps the sink it is given, so the test can push events itself, even after
// the cancel.
struct Recorder : StreamHandler
{
    QVariant listenArgs;
    std::shared_ptr<EventSink> sink;
    int cancels = 0;
    MethodResult onListen(Value arguments, std::shared_ptr<EventSink> s) override
    {
        listenArgs = arguments;
        sink = s;
        return MethodResult::success();
    }
    MethodResult onCancel(Value) override
    {
        ++cancels;
        return MethodResult::success();
    }
};
}  // namespace

void TestMessenger::eventStreamDeliversUntilCancelled()
{
    Messenger messenger;
    auto handler = std::make_shared<Recorder>();
    EventChannel channel(&messenger, QStringLiteral("events"));
    channel.setStreamHandler(handler);
    QStringList got;
    const int sub = channel.listen(QStringLiteral("hello"), [&](StreamEvent e) { got << e.value.toString(); });
    // The sink exists only once onListen has run, which needs a turn of the event loop.
    QTRY_VERIFY(handler->sink);
    QCOMPARE(handler->listenArgs.toString(), QStringLiteral("hello"));
    handler->sink->success(QStringLiteral("a"));
    handler->sink->success(QStringLiteral("b"));
    QTRY_COMPARE(got, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    channel.cancel(sub);
    // Sent before the test has waited for onCancel, so this is the earliest event the cancel has
    // to hold back.
    handler->sink->success(QStringLiteral("c"));
    QTRY_COMPARE(handler->cancels, 1);
    QCoreApplication::processEvents();  // an event after the cancel would be delivered in this turn
    QCOMPARE(got.size(), 2);
    QVERIFY(!handler->sink->isActive());
}

QTEST_GUILESS_MAIN(TestMessenger)
#include "tst_messenger.moc"
