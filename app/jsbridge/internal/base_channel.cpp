/*
 * Turns a posted message into an action run and the action's result into a script call.
 * onMessaged() parses the text, makes a reply function from the callback name and looks the action
 * up by method; the action then answers through that function whenever it finishes. An unknown
 * method is answered 404 and unreadable data 400 from here. Replies pass through sendReply(),
 * which uses the callback set by onBind() and drops them once onDisposed() has cleared it.
 */
#include "jsbridge/internal/base_channel.h"

#include "jsbridge/internal/common_js_request.h"

#include <QRegularExpression>

BaseChannel::BaseChannel(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

BaseChannel::~BaseChannel() = default;

void BaseChannel::buildActions(std::vector<std::unique_ptr<BaseFlutterCall>> actions)
{
    // The map holds raw pointers into m_actions, so it is emptied before the assignment destroys
    // the actions they point to.
    m_actionMap.clear();
    m_actions = std::move(actions);
    for (const auto &action : m_actions) {
        // The channel is both the way to the page and the life guard: an action that finishes
        // after the channel is gone sees a null guard and drops its answer.
        action->setActionHandle(this, this);
        m_actionMap.insert(action->name(), action.get());
    }
}

void BaseChannel::onMessaged(const QString &text)
{
    jsPrint(QStringLiteral("receive message from js: ") + text);
    const std::optional<CommonJsRequest> request = CommonJsRequest::parse(text);
    if (!request) {
        jsPrint(QStringLiteral("message is not a request object; not answered"));
        return;
    }
    BaseFlutterCall::ReplyFunction reply;
    // With no callback, or a refused one, reply stays empty; the action still runs, but nothing is
    // sent back.
    if (request->callback) {
        if (isCallbackName(*request->callback))
            reply = buildResolve(*request->callback);
        else
            jsPrint(QStringLiteral("callback name refused; the message is not answered"));
    }
    // A message without a method looks up the empty name, so it normally ends in the 404 branch.
    BaseFlutterCall *action = m_actionMap.value(request->method.value_or(QString()));
    if (!action) {
        if (reply)
            m_work.start(reply(JsCallbackResponse::build404()));
        return;
    }
    // False means the action did not start and will not use its reply, so the 400 below cannot
    // become a second answer.
    if (!action->start(request->data, reply)) {
        jsPrint(QStringLiteral("doExecute(") + action->name() + QStringLiteral(", ") + request->toJsonText() +
                    QStringLiteral(") error for reason"),
                QStringLiteral("the data cannot be read"));
        if (reply)
            m_work.start(reply(JsCallbackResponse::build400()));
    }
}

void BaseChannel::onBind(JsCallback jsCallback, ActionEx *page)
{
    m_jsCallback = std::move(jsCallback);
    m_actionEx = page;
}

void BaseChannel::onDisposed()
{
    m_jsCallback = {};
    m_actionEx = nullptr;
}

BaseFlutterCall::ReplyFunction BaseChannel::buildResolve(const QString &callback)
{
    // The reply function may be called long after this message, even after the channel is
    // destroyed, so it holds a weak pointer instead of this.
    QPointer<BaseChannel> self(this);
    return [self, callback](JsCallbackResponse reply) { return sendReply(self, callback, std::move(reply)); };
}

QCoro::Task<QVariant> BaseChannel::sendReply(QPointer<BaseChannel> channel, QString callback, JsCallbackResponse reply)
{
    // Binding is checked when the reply is sent, not when the message arrived: a slow action's
    // answer goes to whichever page is bound by then, or nowhere.
    if (!channel || !channel->m_jsCallback)
        co_return QVariant();
    const QString script = replyScript(callback, reply);
    jsPrint(QStringLiteral("call jsMethod: ") + script);
    emit channel->replied(script);
    // The copy lives in the coroutine, so the function stays valid if the channel is unbound or
    // destroyed while the script runs.
    const BaseChannel::JsCallback run = channel->m_jsCallback;
    co_return co_await run(script);
}

bool BaseChannel::isCallbackName(const QString &name)
{
    // One leading character plus up to 127 more gives the 128 limit; a dotted name such as a.b is
    // refused.
    static const QRegularExpression kIdentifier(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_$][A-Za-z0-9_$]{0,127}")));
    return kIdentifier.match(name).hasMatch();
}

QString BaseChannel::escapeForScriptString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\'':
                out += QStringLiteral("\\'");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            // Written as an escape so that a reply containing </script> cannot close a script
            // element; the literal still evaluates to the same character.
            case '<':
                out += QStringLiteral("\\x3C");
                break;
            // U+2028 and U+2029 are line terminators that older JavaScript engines do not accept
            // inside a string literal.
            case 0x2028:
                out += QStringLiteral("\\u2028");
                break;
            case 0x2029:
                out += QStringLiteral("\\u2029");
                break;
            default:
                if (c.unicode() < 0x20)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    return out;
}

QString BaseChannel::replyScript(const QString &callback, const JsCallbackResponse &reply)
{
    // Escaping comes after the JSON is built: a \n inside the JSON text becomes \\n here, and
    // evaluating the literal gives back \n, so the callback receives the JSON text unchanged.
    return QStringLiteral("javascript:") + callback + QStringLiteral("('") + escapeForScriptString(reply.toJsonText()) +
           QStringLiteral("')");
}
