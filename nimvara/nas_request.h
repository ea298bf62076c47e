#pragma once

#include "nimvara/nimvara_export.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class NASResponse;

/**
 * One host request (or listener registration) for the module, by method type. A request with
 * needSend false is a listener registration: it waits for the module's call and is never sent.
 */
class NAS_NIMVARA_EXPORT NASRequest
{
public:
    // Method table: the position is the method type; 10 has no name.
    enum MethodType {
        SdkInit = 0,
        Auth = 1,
        Logout = 2,
        RequestTokenCode = 3,
        BridgeConnect = 4,
        RequestVideoPlay = 5,
        RequestDismiss = 6,
        ShowBackButton = 7,
        OpenSchemaApp = 8,
        SetInitRouteParams = 9,
        OpenH5App = 11,
    };

    using Completion = std::function<void(std::shared_ptr<NASResponse>)>;

    explicit NASRequest(int methodType);
    virtual ~NASRequest();

    bool needSend = true;
    int methodType;
    Completion completion;

    // The method name, or the empty text for a type without one.
    QString method() const;
    static QString methodName(int methodType);
    virtual std::optional<QVariantMap> argumentsDic() const;
    // The event sent to the module: {"method"} or {"method", "arguments"}.
    QVariantMap requestDic() const;
    // A new, empty response of the class that reads the module's answer.
    virtual std::shared_ptr<NASResponse> makeResponse() const;
};

class NAS_NIMVARA_EXPORT NASSDKInitRequest : public NASRequest
{
public:
    explicit NASSDKInitRequest(QString appKey);
    QString appKey;
    std::optional<QVariantMap> argumentsDic() const override;
};

class NAS_NIMVARA_EXPORT NASAuthRequest : public NASRequest
{
public:
    NASAuthRequest();
    int authType = 0;
    QString token;
    QString mobile;
    QString pwd;
    QString areaNo;
    std::optional<QVariantMap> argumentsDic() const override;
};

class NAS_NIMVARA_EXPORT NASLogoutRequest : public NASRequest
{
public:
    NASLogoutRequest();
};

class NAS_NIMVARA_EXPORT NASTokenCodeRequest : public NASRequest
{
public:
    NASTokenCodeRequest();
    std::shared_ptr<NASResponse> makeResponse() const override;
};

class NAS_NIMVARA_EXPORT NASVideoPlayRequest : public NASRequest
{
public:
    NASVideoPlayRequest();
    std::shared_ptr<NASResponse> makeResponse() const override;
};

class NAS_NIMVARA_EXPORT NASDismissRequest : public NASRequest
{
public:
    NASDismissRequest();
};

class NAS_NIMVARA_EXPORT NASShowBackButtonRequest : public NASRequest
{
public:
    NASShowBackButtonRequest();
    std::shared_ptr<NASResponse> makeResponse() const override;
};

class NAS_NIMVARA_EXPORT NASOpenSchemaUrlRequest : public NASRequest
{
public:
    NASOpenSchemaUrlRequest();
    std::shared_ptr<NASResponse> makeResponse() const override;
};

class NAS_NIMVARA_EXPORT NASSetInitRouteParamsRequest : public NASRequest
{
public:
    NASSetInitRouteParamsRequest(QString path, QVariantList arguments);
    QString path;
    QVariantList arguments;
    std::optional<QVariantMap> argumentsDic() const override;
};
