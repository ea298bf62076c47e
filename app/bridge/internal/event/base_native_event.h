#pragma once

#include "bridge/internal/event/event_result.h"

#include <QString>
#include <QVariant>

#include <memory>

// One decoded host request; the concrete class says which.
class BaseNativeEvent
{
public:
    explicit BaseNativeEvent(QString method);
    virtual ~BaseNativeEvent();

    QString method;
};

// What decoding one host event gave.
struct NativeEventParse
{
    enum class Kind {
        Request,    // a request of one of the classes below
        NoRequest,  // neither a map nor JSON text of a map, or unreadable logger arguments
        Malformed   // a map whose method or required arguments have the wrong shape
    };
    Kind kind = Kind::NoRequest;
    std::shared_ptr<BaseNativeEvent> request;
    QString method;  // the received method name, when there is one
    QString reason;  // why a malformed event was refused
};

namespace BaseNativeEventParser {
// Decodes one event of the receiver channel: a map {"method", "arguments"} or JSON text of one.
NativeEventParse parseRequest(const QVariant &event);
}  // namespace BaseNativeEventParser

// One answer to the host: sent on the request's method name with the result's JSON as arguments.
class BaseNativeResponse
{
public:
    BaseNativeResponse(QString method, EventResult result);
    virtual ~BaseNativeResponse();

    QString method;
    EventResult result;

    // {"method": method, "result": the result's JSON}
    QVariantMap toJson() const;
};
