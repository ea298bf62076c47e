#pragma once

#include "jsbridge/base_flutter_call.h"
#include "jsbridge/internal/image_item.h"

// "openLocalImageSelector": the user picks phone images; answers them as Base64 data addresses.
class OpenLocalImageSelectorAction : public JsAction<ImageSelectedListReq>
{
public:
    OpenLocalImageSelectorAction() : JsAction(QStringLiteral("openLocalImageSelector")) {}

protected:
    std::optional<ImageSelectedListReq> parseRequest(const QJsonValue &data) const override;
    QCoro::Task<JsOutcome> onExecuted(ImageSelectedListReq request) override;
    QString describe(const ImageSelectedListReq &request) const override { return request.toString(); }
};
