#pragma once

#include "engine/engine_export.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace engine {

// A channel value: null, bool, integer, double, text, bytes, list or map, always copied by value.
using Value = QVariant;

// Which end of a channel a party sits on: the module (App) or native code (host SDK, plug-ins).
enum class Side { App, Native };

struct MethodCall
{
    QString method;
    Value arguments;
};

// The outcome of one method call.
struct NAS_ENGINE_EXPORT MethodResult
{
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::Success;
    Value value;
    QString errorCode;
    QString errorMessage;
    Value errorDetails;

    static MethodResult success(Value value = {});
    static MethodResult error(QString code, QString message = {}, Value details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// Called exactly once with the answer; may be called from any thread.
using Reply = std::function<void(MethodResult)>;
using MethodHandler = std::function<void(MethodCall, Reply)>;

// Native end of an event channel: receives the stream's listen arguments and a sink to emit on.
class EventSink;
class NAS_ENGINE_EXPORT StreamHandler
{
public:
    virtual ~StreamHandler() = default;
    // Returns an error result to refuse the listen; success otherwise.
    virtual MethodResult onListen(Value arguments, std::shared_ptr<EventSink> sink) = 0;
    virtual MethodResult onCancel(Value arguments) = 0;
};

// One event as the app side receives it.
struct StreamEvent
{
    enum class Kind { Data, Error, End };
    Kind kind = Kind::Data;
    Value value;
    QString errorCode;
    QString errorMessage;
};
using EventListener = std::function<void(StreamEvent)>;

/**
 * Routes method calls and event streams between the module and native code of one engine.
 *
 * Guarantees: every reply and every event is delivered through the event loop of the thread the
 * messenger lives on, never inside the caller; a reply reaches the caller exactly once; a call to a
 * channel with no handler on the other side is answered with the error "MissingPluginException".
 */
class NAS_ENGINE_EXPORT Messenger : public QObject
{
    Q_OBJECT
public:
    explicit Messenger(QObject *parent = nullptr);
    ~Messenger() override;

    // An empty handler removes the channel's handler on that side.
    void setMethodHandler(Side side, const QString &channel, MethodHandler handler);
    bool hasMethodHandler(Side side, const QString &channel) const;
    // Sends a call from one side to the handler of the other side. Thread-safe.
    void invoke(Side from, const QString &channel, MethodCall call, Reply reply);

    void setStreamHandler(const QString &channel, std::shared_ptr<StreamHandler> handler);
    // Starts a stream on the app side; returns a subscription id for cancel().
    int listen(const QString &channel, Value arguments, EventListener listener);
    void cancel(const QString &channel, int subscription);

private:
    friend class EventSink;
    void deliverEvent(int subscription, StreamEvent event);

    struct Subscription
    {
        QString channel;
        Value arguments;
        EventListener listener;
        std::shared_ptr<EventSink> sink;
    };

    QHash<QString, MethodHandler> m_appHandlers;
    QHash<QString, MethodHandler> m_nativeHandlers;
    QHash<QString, std::shared_ptr<StreamHandler>> m_streamHandlers;
    // Live app-side subscriptions by id; an id is never reused.
    QHash<int, Subscription> m_subscriptions;
    int m_nextSubscription = 1;
};

// Native code emits stream events through this; events after cancel or end are dropped. Thread-safe.
class NAS_ENGINE_EXPORT EventSink
{
public:
    void success(Value value);
    void error(QString code, QString message = {}, Value details = {});
    void endOfStream();
    bool isActive() const;

private:
    friend class Messenger;
    EventSink(Messenger *messenger, int subscription);
    void post(StreamEvent event);

    QPointer<Messenger> m_messenger;
    int m_subscription;
    std::atomic_bool m_active{true};
};

} // namespace engine
