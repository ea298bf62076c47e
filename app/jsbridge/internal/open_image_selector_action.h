/*
 * Declares the NAS image picker action, which shares its request type, and so its limit on the
 * number of images, with the phone picker but has no argument check of its own.
 */
#pragma once

#include "jsbridge/base_flutter_call.h"
#include "jsbridge/internal/image_item.h"

// "openImageSelector": the user picks NAS images; answers their download addresses.
class OpenImageSelectorAction : public JsAction<ImageSelectedListReq>
{
public:
    OpenImageSelectorAction() : JsAction(QStringLiteral("openImageSelector")) {}

protected:
    std::optional<ImageSelectedListReq> parseRequest(const QJsonValue &data) const override;
    QCoro::Task<JsOutcome> onExecuted(ImageSelectedListReq request) override;
    QString describe(const ImageSelectedListReq &request) const override { return request.toString(); }
};
