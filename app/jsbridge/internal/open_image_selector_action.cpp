/*
 * Lets the user pick NAS images and answers with a JSON array describing them. onExecuted() needs
 * a live page to open the picker, then asks for the download URLs one after another, so the array
 * keeps the picker's order. One unusable file fails the whole request.
 */
#include "jsbridge/internal/open_image_selector_action.h"

#include <QJsonArray>
#include <QJsonDocument>

std::optional<ImageSelectedListReq> OpenImageSelectorAction::parseRequest(const QJsonValue &data) const
{
    return ImageSelectedListReq::fromData(data);
}

QCoro::Task<JsOutcome> OpenImageSelectorAction::onExecuted(ImageSelectedListReq request)
{
    ActionEx *page = action();
    if (!page)
        co_return JsOutcome::fail(JsCallbackResponse::error(400, QStringLiteral("Illegal state")));
    const ImageSelectOpts opts{request.maxLimit.value_or(-1)};
    // Read before the picker opens: the page may go while it is open.
    const QPointer<LoginState> login = page->login();
    const std::optional<QList<NasFile>> files = co_await page->openImageSelector(opts);
    // None means cancelled; an empty list is not a cancel and succeeds with an empty array.
    if (!files)
        co_return JsOutcome::fail(JsCallbackResponse::error(404, QStringLiteral("User cancel")));
    QJsonArray items;
    for (const NasFile &file : *files) {
        const QString url = co_await file.getHttpDownloadURL(login);
        // Items already collected are dropped here, so the page gets the 500 reply instead of a
        // partial list.
        if (url.isEmpty() || !file.name)
            co_return JsOutcome::fail(JsCallbackResponse::buildDef());
        // base64 stays unset and so reaches the page as null.
        ImageItem item;
        item.path = file.intactPath();
        item.name = file.name;
        item.url = url;
        item.size = file.size;
        items.append(item.toJson());
    }
    jsPrint(QStringLiteral("image selects: ") + QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
    co_return JsOutcome::ok(items);
}
