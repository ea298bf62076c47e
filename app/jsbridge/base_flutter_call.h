#pragma once

#include "jsbridge/action_ex.h"
#include "jsbridge/internal/js_callback_response.h"

#include <http/request_scope.h>

#include <QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// What an action ends with: its result, or the error reply it raises.
struct JsOutcome
{
    QJsonValue value;
    std::optional<JsCallbackResponse> error;

    static JsOutcome ok(QJsonValue value) { return {std::move(value), std::nullopt}; }
    static JsOutcome fail(JsCallbackResponse reply) { return {QJsonValue(), std::move(reply)}; }
};

// The bridge's log line (tag "nasJsBridge").
void jsPrint(const QString &message, const QString &error = {});

/**
 * One script action a channel offers under its name. start() reads the request from the
 * message's "data" and, when it can be read, runs the action without waiting and answers through
 * the reply function: 200 with the result, or the action's error reply. The action belongs to its
 * channel; a channel that goes away while an action waits drops the answer.
 */
class BaseFlutterCall
{
public:
    // Runs the reply script; completes with the script's result. Empty: nothing is answered.
    using ReplyFunction = std::function<QCoro::Task<QVariant>(JsCallbackResponse)>;

    explicit BaseFlutterCall(QString name) : m_name(std::move(name)) {}
    virtual ~BaseFlutterCall() = default;

    const QString &name() const { return m_name; }
    // The channel the action belongs to, and what guards its life.
    void setActionHandle(ActionExHandle *handle, QObject *guard);
    // The bound page; none while the channel is unbound.
    ActionEx *action() const;

    // False when "data" cannot be read (nothing runs); otherwise the action is under way.
    virtual bool start(const QJsonValue &data, ReplyFunction reply) = 0;

protected:
    QPointer<QObject> guard() const { return m_guard; }

private:
    QString m_name;
    ActionExHandle *m_handle = nullptr;
    QPointer<QObject> m_guard;
};

template <typename Request>
class JsAction : public BaseFlutterCall
{
public:
    using BaseFlutterCall::BaseFlutterCall;

    bool start(const QJsonValue &data, ReplyFunction reply) final
    {
        std::optional<Request> request = parseRequest(data);
        if (!request)
            return false;
        m_work.start(doJavascriptFunctionCall(std::move(*request), std::move(reply)));
        return true;
    }

protected:
    virtual std::optional<Request> parseRequest(const QJsonValue &data) const = 0;
    // An error reply for a request that must not run.
    virtual std::optional<JsCallbackResponse> check(const Request &) const { return std::nullopt; }
    virtual QCoro::Task<JsOutcome> onExecuted(Request request) = 0;
    virtual QString describe(const Request &request) const = 0;

private:
    QCoro::Task<void> doJavascriptFunctionCall(Request request, ReplyFunction reply)
    {
        const QPointer<QObject> alive = guard();
        const QString name = this->name();
        const QString text = describe(request);
        JsOutcome outcome;
        if (const std::optional<JsCallbackResponse> refused = check(request))
            outcome = JsOutcome::fail(*refused);
        else
            outcome = co_await onExecuted(std::move(request));
        if (!alive) {
            jsPrint(QStringLiteral("doExecute(") + name + QStringLiteral(") dropped: the channel is gone"));
            co_return;
        }
        if (!outcome.error) {
            QVariant scriptResult;
            if (reply)
                scriptResult = co_await reply(JsCallbackResponse::build200(outcome.value));
            jsPrint(QStringLiteral("doExecute(%1, %2) success for resp: %3, and jsFinallyResp : %4")
                        .arg(name, text, JsCallbackResponse::build200(outcome.value).toJsonText(),
                             scriptResult.toString()));
            co_return;
        }
        if (reply)
            co_await reply(*outcome.error);
        jsPrint(QStringLiteral("doExecute(%1, %2) error for reason").arg(name, text), outcome.error->toString());
    }

    RequestScope m_work;
};
