/*
 * Runs the toast request in three steps: parseRequest() reads it, check() refuses one without a
 * message, and onExecuted() shows it on the page.
 */
#include "jsbridge/internal/native_toast_action.h"

std::optional<NativeToastReq> NativeToastAction::parseRequest(const QJsonValue &data) const
{
    return NativeToastReq::fromData(data);
}

std::optional<JsCallbackResponse> NativeToastAction::check(const NativeToastReq &request) const
{
    if (!request.msg)
        return JsCallbackResponse::build400();
    return std::nullopt;
}

QCoro::Task<JsOutcome> NativeToastAction::onExecuted(NativeToastReq request)
{
    ActionEx *page = action();
    if (!page)
        co_return JsOutcome::fail(JsCallbackResponse::error(400, QStringLiteral("Illegal state")));
    // Dereferencing msg relies on check() having passed. An answer of none becomes the 400 reply,
    // while false is still a success whose data is false.
    const std::optional<bool> shown = co_await page->showToast(*request.msg, request.backgroundColor, request.duration,
                                                               request.gravity, request.textColor);
    if (!shown)
        co_return JsOutcome::fail(JsCallbackResponse::error(400, QStringLiteral("Illegal state")));
    co_return JsOutcome::ok(*shown);
}
