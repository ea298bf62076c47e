/*
 * Declares the action that takes a toast request from JSON to the page, supplying the parsing, the
 * argument check, the execution and the log text that JsAction is parameterised on through
 * NativeToastReq.
 */
#pragma once

#include "jsbridge/base_flutter_call.h"
#include "jsbridge/internal/native_toast_req.h"

// "nativeToast": shows the page's toast; answers whether it was shown.
class NativeToastAction : public JsAction<NativeToastReq>
{
public:
    NativeToastAction() : JsAction(QStringLiteral("nativeToast")) {}

protected:
    std::optional<NativeToastReq> parseRequest(const QJsonValue &data) const override;
    std::optional<JsCallbackResponse> check(const NativeToastReq &request) const override;
    QCoro::Task<JsOutcome> onExecuted(NativeToastReq request) override;
    QString describe(const NativeToastReq &request) const override { return request.toString(); }
};
