#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// One message from a web page: the action to run, its arguments and the page's reply function.
struct CommonJsRequest
{
    std::optional<QString> method;
    QJsonValue data = QJsonValue::Undefined;  // undefined when the message has no "data"
    std::optional<QString> callback;

    // None when the text is not a JSON object or "method" or "callback" is there but not text.
    static std::optional<CommonJsRequest> parse(const QString &text);
    // {"method", "data" as JSON text, "callback"}
    QString toJsonText() const;
};
