/*
 * Lets the user pick images on the phone and answers with their compressed content inline, so no
 * download URL is involved. Files are compressed one after another in the picker's order, and the
 * reply is sent once the last is done.
 */
#include "jsbridge/internal/open_local_image_selector_action.h"

#include <core/utils/image_util.h>
#include <upload/upload_item_vmodel.h>

#include <QJsonArray>

std::optional<ImageSelectedListReq> OpenLocalImageSelectorAction::parseRequest(const QJsonValue &data) const
{
    return ImageSelectedListReq::fromData(data);
}

QCoro::Task<JsOutcome> OpenLocalImageSelectorAction::onExecuted(ImageSelectedListReq request)
{
    ActionEx *page = action();
    if (!page)
        co_return JsOutcome::fail(JsCallbackResponse::error(400, QStringLiteral("Illegal state")));
    const ImageSelectOpts opts{request.maxLimit.value_or(-1)};
    // The list is not optional, so an empty one gives a success with an empty array.
    const QList<platform::PlatformFile> files = co_await page->openLocalImageSelector(opts);
    QJsonArray items;
    for (const platform::PlatformFile &file : files) {
        if (file.path.isEmpty())
            co_return JsOutcome::fail(JsCallbackResponse::buildDef());
        // The resolved path is used only for reading the image; the page receives the path the
        // picker gave.
        const QString readable = UploadItemVModel::getRealUploadFilePath(file.path);
        ImageItem item;
        item.path = file.path;
        item.name = file.name;
        item.size = file.size;
        item.base64 = co_await ImageUtil::compressImageBase64(readable);
        items.append(item.toJson());
    }
    jsPrint(QStringLiteral("image selects: ") + QString::number(items.size()));
    co_return JsOutcome::ok(items);
}
