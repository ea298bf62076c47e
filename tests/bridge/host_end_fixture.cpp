/*
 * Plays the host for the module's method calls: the constructor installs a handler that logs each
 * call and replies through `answer`, and the destructor removes it again because it captures
 * `this`. Events go the other way, through the sink that onListen() stores and push() uses.
 */
#include "host_end_fixture.h"

#include <engine/event_channel.h>

HostEndFixture::HostEndFixture(engine::Messenger *messenger) : m_messenger(messenger)
{
    engine::MethodChannel(messenger, QStringLiteral("im.torvik.nas.sdk/nas-flutter-invoker"), engine::Side::Native)
        .setMethodCallHandler([this](engine::MethodCall call, engine::Reply reply) {
            const Call recorded{call.method, call.arguments};
            // Logged before answering, so `answer` already finds the current call last in `calls`.
            calls.append(recorded);
            reply(answer ? answer(recorded) : engine::MethodResult::success());
        });
}

HostEndFixture::~HostEndFixture()
{
    engine::MethodChannel(m_messenger, QStringLiteral("im.torvik.nas.sdk/nas-flutter-invoker"), engine::Side::Native)
        .setMethodCallHandler({});
}

engine::MethodResult HostEndFixture::onListen(engine::Value arguments, std::shared_ptr<engine::EventSink> s)
{
    ++listens;
    listenArguments = arguments;
    sink = std::move(s);
    return engine::MethodResult::success();
}

engine::MethodResult HostEndFixture::onCancel(engine::Value)
{
    return engine::MethodResult::success();
}

void HostEndFixture::push(const QVariant &event)
{
    if (sink)
        sink->success(event);
}
