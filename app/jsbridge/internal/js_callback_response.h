#pragma once

#include <QJsonValue>
#include <QString>

/**
 * One reply to a web page's message: {"code", "message", "data"}. Actions fail by returning one of
 * the error replies; the channel turns the reply into a script call of the page's callback.
 */
struct JsCallbackResponse
{
    int code = 500;
    QString message;
    QJsonValue data = QJsonValue::Null;

    static JsCallbackResponse build200(const QJsonValue &data);
    static JsCallbackResponse build400();
    static JsCallbackResponse build404();
    static JsCallbackResponse buildDef();
    static JsCallbackResponse error(int code, const QString &message);

    bool isSuccess() const { return code == 200; }
    // {"code":..,"message":..,"data":..} with the keys in that order; absent data is null.
    QString toJsonText() const;
    // "jsCallback::Simple(code, message)"
    QString toString() const;
};
