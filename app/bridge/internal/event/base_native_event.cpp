/*
 * Turns a raw host event into a typed request and gives each response its method name.
 * parseRequest() decodes the outer map, checks the method, decodes the arguments and passes them
 * to the parser for that name. Those parsers build the concrete request, or refuse it through
 * malformed(); request() wraps a finished one. A request and its response take their name from the
 * same constant, so an answer returns on the name that was asked.
 */
#include "bridge/internal/event/base_native_event.h"

#include "bridge/event/init_route_event.h"
#include "bridge/internal/const/nas_const.h"
#include "bridge/internal/event/connect_event.h"
#include "bridge/internal/event/not_impl_event.h"
#include "bridge/internal/event/report_native_logger_event.h"
#include "bridge/internal/event/sdk_init_event.h"
#include "bridge/internal/event/user_auth_event.h"
#include "bridge/internal/event/user_logout_event.h"

#include <engine/value.h>

// Inside the parentheses method is the parameter, which hides the member of that name; the member
// is what gets initialized.
BaseNativeEvent::BaseNativeEvent(QString method) : method(std::move(method)) {}

BaseNativeEvent::~BaseNativeEvent() = default;

BaseNativeResponse::BaseNativeResponse(QString method, EventResult result)
    : method(std::move(method)), result(std::move(result))
{
}

BaseNativeResponse::~BaseNativeResponse() = default;

QVariantMap BaseNativeResponse::toJson() const
{
    return {{QStringLiteral("method"), method}, {QStringLiteral("result"), result.toJson()}};
}

namespace {

// Tells three cases apart: absent or null gives nothing, text gives its value, and anything else
// gives nothing and raises the flag. The flag is never lowered here, so one flag can gather
// several calls, and the caller must start it at false.
std::optional<QString> optionalString(const QVariantMap &map, const QString &key, bool *wrongType)
{
    const QVariant value = map.value(key);
    // Both tests are needed: a missing key gives an invalid variant, a JSON null a valid one that
    // is null.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (!NasValue::isString(value)) {
        *wrongType = true;
        return std::nullopt;
    }
    return value.toString();
}

// Leaves the request pointer empty, so a caller must look at kind before using it.
NativeEventParse malformed(const QString &method, const QString &reason)
{
    NativeEventParse parse;
    parse.kind = NativeEventParse::Kind::Malformed;
    parse.method = method;
    parse.reason = reason;
    return parse;
}

NativeEventParse request(std::shared_ptr<BaseNativeEvent> event)
{
    NativeEventParse parse;
    parse.kind = NativeEventParse::Kind::Request;
    // Has to come before the move below, which leaves event empty.
    parse.method = event->method;
    parse.request = std::move(event);
    return parse;
}

// The key must be present and be text; its content is not examined, so an empty text passes.
NativeEventParse parseSdkInit(const std::optional<QVariantMap> &arguments)
{
    if (!arguments)
        return malformed(NasConst::sdkInit, QStringLiteral("arguments missing"));
    const QVariant key = arguments->value(QStringLiteral("appkey"));
    if (!NasValue::isString(key))
        return malformed(NasConst::sdkInit, QStringLiteral("appkey is not a text"));
    return request(std::make_shared<SDKInitRequest>(key.toString()));
}

// The type is required, the four credentials are optional. A type of 1 with no credentials is a
// request, but a type of 1 with the number 5 as mobile is malformed. Whether the credentials fit
// the type is not checked here.
NativeEventParse parseAuth(const std::optional<QVariantMap> &arguments)
{
    if (!arguments)
        return malformed(NasConst::auth, QStringLiteral("arguments missing"));
    const std::optional<int> type = engine::intValue(arguments->value(QStringLiteral("type")));
    if (!type)
        return malformed(NasConst::auth, QStringLiteral("type is not an integer in range"));
    auto auth = std::make_shared<UserAuthRequest>();
    auth->authType = *type;
    bool wrongType = false;
    auth->token = optionalString(*arguments, QStringLiteral("token"), &wrongType);
    auth->mobile = optionalString(*arguments, QStringLiteral("mobile"), &wrongType);
    auth->pwd = optionalString(*arguments, QStringLiteral("pwd"), &wrongType);
    auth->areaNo = optionalString(*arguments, QStringLiteral("areaNo"), &wrongType);
    // Checked once after all four reads, as any of them may have raised the flag.
    if (wrongType)
        return malformed(NasConst::auth, QStringLiteral("a credential is not a text"));
    return request(auth);
}

NativeEventParse parseLogger(const std::optional<QVariantMap> &arguments)
{
    if (!arguments)
        return {};  // no request: answered as not implemented
    auto logger = std::make_shared<ReportNativeLoggerRequest>();
    bool wrongType = false;
    logger->tag = optionalString(*arguments, QStringLiteral("tag"), &wrongType);
    logger->message = optionalString(*arguments, QStringLiteral("message"), &wrongType);
    const auto errorMsg = optionalString(*arguments, QStringLiteral("errorMsg"), &wrongType);
    const auto stacktrace = optionalString(*arguments, QStringLiteral("stacktrace"), &wrongType);
    const QVariant level = arguments->value(QStringLiteral("level"));
    // An absent or null level keeps the request's default of 2; a present one that gives no int
    // counts as a wrong type.
    if (const std::optional<int> n = engine::intValue(level))
        logger->level = *n;
    else if (level.isValid() && !level.isNull())
        wrongType = true;
    if (wrongType)
        return malformed(NasConst::reportNativeLogger, QStringLiteral("an entry has the wrong type"));
    // Either text alone is enough to make an error; with neither, the log line gets no error part.
    if (errorMsg || stacktrace)
        logger->error = NasNativeException{errorMsg, stacktrace};
    return request(logger);
}

// Takes the raw value because it is more lenient than the others: arguments that are missing or
// cannot be decoded become an empty map, giving a request without a path. A path that is present
// but not text is still refused.
NativeEventParse parseInitRoute(const QVariant &rawArguments)
{
    auto route = std::make_shared<InitRouteRequest>();
    const QVariantMap arguments = NasValue::decodeMap(rawArguments).value_or(QVariantMap());
    const QVariant path = arguments.value(QStringLiteral("path"));
    if (NasValue::isString(path))
        route->path = path.toString();
    else if (path.isValid() && !path.isNull())
        return malformed(NasConst::setInitRouteParams, QStringLiteral("path is not a text"));
    // The inner entry of the same name, passed on in whatever type it has; it is an invalid
    // variant when absent.
    route->arguments = arguments.value(QStringLiteral("arguments"));
    return request(route);
}

}  // namespace

NativeEventParse BaseNativeEventParser::parseRequest(const QVariant &event)
{
    const auto map = NasValue::decodeMap(event);
    if (!map)
        return {};
    const QVariant method = map->value(QStringLiteral("method"));
    // No usable name exists yet, so the refusal carries an empty method.
    if (!NasValue::isString(method))
        return malformed(QString(), QStringLiteral("method is missing or not a text"));
    const QString name = method.toString();

    // Arguments: text is JSON-decoded; a present value must then be a map.
    const QVariant rawArguments = map->value(QStringLiteral("arguments"));
    // Stays empty both for missing arguments and for ones that are not a map, so the parsers below
    // report "arguments missing" for either.
    std::optional<QVariantMap> arguments;
    if (rawArguments.isValid() && !rawArguments.isNull())
        arguments = NasValue::decodeMap(rawArguments);

    if (name == NasConst::sdkInit)
        return parseSdkInit(arguments);
    if (name == NasConst::auth)
        return parseAuth(arguments);
    // Arguments are not looked at, so even unreadable ones do not stop a logout.
    if (name == NasConst::logout)
        return request(std::make_shared<UserLogoutRequest>());
    if (name == NasConst::reportNativeLogger)
        return parseLogger(arguments);
    if (name == NasConst::setInitRouteParams)
        return parseInitRoute(rawArguments);
    // An unknown name is still a request, not a malformed event; keeping the name lets the answer
    // go back on it.
    return request(std::make_shared<NotImplEventRequest>(name));
}

// The parser has no branch for this name: an event called bridge_connect would come out as
// NotImplEventRequest.
ConnectEventResponse::ConnectEventResponse(EventResult result)
    : BaseNativeResponse(NasConst::bridgeConnect, std::move(result))
{
}

SDKInitRequest::SDKInitRequest(QString appkey) : BaseNativeEvent(NasConst::sdkInit), appkey(std::move(appkey)) {}

SDKInitResponse::SDKInitResponse(EventResult result) : BaseNativeResponse(NasConst::sdkInit, std::move(result)) {}

UserAuthRequest::UserAuthRequest() : BaseNativeEvent(NasConst::auth) {}

UserAuthResponse::UserAuthResponse(EventResult result) : BaseNativeResponse(NasConst::auth, std::move(result)) {}

UserLogoutRequest::UserLogoutRequest() : BaseNativeEvent(NasConst::logout) {}

UserLogoutResponse::UserLogoutResponse(EventResult result) : BaseNativeResponse(NasConst::logout, std::move(result)) {}

InitRouteRequest::InitRouteRequest() : BaseNativeEvent(NasConst::setInitRouteParams) {}

InitRouteResponse::InitRouteResponse(EventResult result)
    : BaseNativeResponse(NasConst::setInitRouteParams, std::move(result))
{
}

NotImplEventRequest::NotImplEventRequest(QString method) : BaseNativeEvent(std::move(method)) {}

// Code and text are fixed; just the name varies with the request.
NotImplEventResponse::NotImplEventResponse(QString method)
    : BaseNativeResponse(std::move(method), EventResult(NasConst::codeNotImplemented, NasConst::msgNotImplemented))
{
}
