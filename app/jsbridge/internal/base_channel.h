#pragma once

#include "jsbridge/action_ex.h"
#include "jsbridge/base_flutter_call.h"

#include <http/request_scope.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

/**
 * One script channel a web page posts its messages to: {"method", "data", "callback"} in, a call
 * of the page's callback with {"code", "message", "data"} out. Messages are read and actions run
 * whether or not the channel is bound to a page; replies reach the page only while it is bound.
 * A reply travels as a JavaScript string literal of its JSON text, and only to a callback whose
 * name is a plain identifier, so nothing in an answer can become script.
 */
class BaseChannel : public QObject, public ActionExHandle
{
    Q_OBJECT
public:
    // Runs a script in the bound page; completes with its result.
    using JsCallback = std::function<QCoro::Task<QVariant>(QString script)>;

    explicit BaseChannel(QString name, QObject *parent = nullptr);
    ~BaseChannel() override;

    const QString &name() const { return m_name; }
    ActionEx *actionEx() const override { return m_actionEx; }
    bool isBound() const { return bool(m_jsCallback); }
    BaseFlutterCall *findAction(const QString &method) const { return m_actionMap.value(method); }

    // A message from the page (the text it posted).
    void call(const QString &message) { onMessaged(message); }
    void onMessaged(const QString &text);

    void onBind(JsCallback jsCallback, ActionEx *page);
    void onDisposed();

    // A plain identifier of at most 128 characters.
    static bool isCallbackName(const QString &name);
    // "javascript:<callback>('<reply JSON as a string literal>')"
    static QString replyScript(const QString &callback, const JsCallbackResponse &reply);
    // The text as the body of a single-quoted JavaScript string literal.
    static QString escapeForScriptString(const QString &text);

signals:
    // Each reply script run in the page (tests and logs read it).
    void replied(const QString &script);

protected:
    // Mixed-in actions first, the channel's own after; a later name replaces an earlier one.
    void buildActions(std::vector<std::unique_ptr<BaseFlutterCall>> actions);

private:
    BaseFlutterCall::ReplyFunction buildResolve(const QString &callback);
    static QCoro::Task<QVariant> sendReply(QPointer<BaseChannel> channel, QString callback, JsCallbackResponse reply);

    QString m_name;
    std::vector<std::unique_ptr<BaseFlutterCall>> m_actions;
    QHash<QString, BaseFlutterCall *> m_actionMap;
    JsCallback m_jsCallback;
    ActionEx *m_actionEx = nullptr;
    RequestScope m_work;
};
