#pragma once

#include <engine/messenger.h>
#include <engine/method_channel.h>

#include <QList>
#include <QVariant>

#include <functional>
#include <memory>

// A scripted host at the far end of the module's host channels: it records the handshake and
// every call the module makes, answers each call through `answer`, and pushes raw host events.
class HostEndFixture : public engine::StreamHandler
{
public:
    struct Call
    {
        QString method;
        QVariant arguments;
    };

    explicit HostEndFixture(engine::Messenger *messenger);
    ~HostEndFixture() override;

    engine::MethodResult onListen(engine::Value arguments, std::shared_ptr<engine::EventSink> sink) override;
    engine::MethodResult onCancel(engine::Value arguments) override;

    void push(const QVariant &event);

    int listens = 0;
    QVariant listenArguments;
    std::shared_ptr<engine::EventSink> sink;
    QList<Call> calls;
    // Decides the answer to each module call; empty answers with success(null).
    std::function<engine::MethodResult(const Call &)> answer;

private:
    engine::Messenger *m_messenger;
};
