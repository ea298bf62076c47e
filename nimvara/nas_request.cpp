/*
 * Builds the events that the host sends to the module. Each request class fixes its method type in
 * the constructor; requestDic looks up the name for that type and adds whatever argumentsDic
 * returns. makeResponse pairs the request with the response class that reads the module's side of
 * the same method, a plain NASResponse unless overridden.
 */
#include "nimvara/nas_request.h"

#include "nimvara/nas_response.h"

NASRequest::NASRequest(int methodType) : methodType(methodType) {}

NASRequest::~NASRequest() = default;

QString NASRequest::methodName(int methodType)
{
    // The nullptr keeps slot 10 occupied, so that type 11 lands on "open_h5_app"; dropping it
    // would shift the last name.
    static const char *const names[] = {"sdk_init",        "auth",
                                        "logout",          "request_token_code",
                                        "bridge_connect",  "request_video_play",
                                        "request_dismiss", "show_back_button",
                                        "open_schema_app", "set_init_route_params",
                                        nullptr,           "open_h5_app"};
    // The bound 11 is the table's last index and has to grow with it. The range tests come first
    // so that the array is not read outside its limits.
    if (methodType < 0 || methodType > 11 || !names[methodType])
        return QString();
    return QString::fromLatin1(names[methodType]);
}

QString NASRequest::method() const
{
    return methodName(methodType);
}

std::optional<QVariantMap> NASRequest::argumentsDic() const
{
    // No value differs from an empty map: requestDic leaves "arguments" out here, but would send
    // an empty map if it got one.
    return std::nullopt;
}

QVariantMap NASRequest::requestDic() const
{
    QVariantMap event{{QStringLiteral("method"), method()}};
    if (const auto arguments = argumentsDic())
        event.insert(QStringLiteral("arguments"), *arguments);
    return event;
}

std::shared_ptr<NASResponse> NASRequest::makeResponse() const
{
    return std::make_shared<NASResponse>();
}

NASSDKInitRequest::NASSDKInitRequest(QString appKey) : NASRequest(SdkInit), appKey(std::move(appKey)) {}

std::optional<QVariantMap> NASSDKInitRequest::argumentsDic() const
{
    return QVariantMap{{QStringLiteral("appkey"), appKey}};
}

NASAuthRequest::NASAuthRequest() : NASRequest(Auth) {}

std::optional<QVariantMap> NASAuthRequest::argumentsDic() const
{
    // Type 3 sends the account fields and leaves the token out. Other types send the token with
    // the type, so type 1 with token "abc" gives {"token":"abc","type":1}.
    if (authType == 3) {
        return QVariantMap{{QStringLiteral("type"), 3},
                           {QStringLiteral("mobile"), mobile},
                           {QStringLiteral("pwd"), pwd},
                           {QStringLiteral("areaNo"), areaNo}};
    }
    return QVariantMap{{QStringLiteral("token"), token}, {QStringLiteral("type"), authType}};
}

NASLogoutRequest::NASLogoutRequest() : NASRequest(Logout) {}

NASTokenCodeRequest::NASTokenCodeRequest() : NASRequest(RequestTokenCode) {}

// The token listener in NASSDK casts the response to this class and ignores other classes, so the
// override and that cast must agree.
std::shared_ptr<NASResponse> NASTokenCodeRequest::makeResponse() const
{
    return std::make_shared<NASTokenCodeResponse>();
}

NASVideoPlayRequest::NASVideoPlayRequest() : NASRequest(RequestVideoPlay) {}

std::shared_ptr<NASResponse> NASVideoPlayRequest::makeResponse() const
{
    return std::make_shared<NASVideoPlayResponse>();
}

NASDismissRequest::NASDismissRequest() : NASRequest(RequestDismiss) {}

NASShowBackButtonRequest::NASShowBackButtonRequest() : NASRequest(ShowBackButton) {}

std::shared_ptr<NASResponse> NASShowBackButtonRequest::makeResponse() const
{
    return std::make_shared<NASShowBackButtonResponse>();
}

NASOpenSchemaUrlRequest::NASOpenSchemaUrlRequest() : NASRequest(OpenSchemaApp) {}

std::shared_ptr<NASResponse> NASOpenSchemaUrlRequest::makeResponse() const
{
    return std::make_shared<NASOpenSchemaUrlResponse>();
}

NASSetInitRouteParamsRequest::NASSetInitRouteParamsRequest(QString path, QVariantList arguments)
    : NASRequest(SetInitRouteParams), path(std::move(path)), arguments(std::move(arguments))
{
}

std::optional<QVariantMap> NASSetInitRouteParamsRequest::argumentsDic() const
{
    return QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("arguments"), arguments}};
}
