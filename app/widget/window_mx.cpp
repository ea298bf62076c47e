/*
 * Turns back requests, loading calls and failure codes into what the user sees. A wrapped page's
 * pop request runs mayLeave, which consults the one overlay closer shared by all wrapped pages
 * before the page's own callback. Error toasts pass through errorText, which picks the text or
 * decides on silence, while loading and plain toasts are forwarded directly.
 */
#include "widget/window_mx.h"

#include "widget/loading/common_toast.h"
#include "widget/loading/custom_loading.h"
#include <core/generated/l10n.h>
#include <core/logger/log.h>

#include <kit/will_pop_scope.h>
#include <platform/platform_os.h>

#include <QLocale>

namespace {
std::function<QCoro::Task<bool>()> &popTopOverlayEntry()
{
    // Built on first use, so the setter works however early it is called; returning a reference
    // lets it replace the stored function in place.
    static std::function<QCoro::Task<bool>()> s_popTopEntry;
    return s_popTopEntry;
}

// Whether a system back may leave the page: on Android an open overlay entry is closed first and
// the page stays, then the page's own rule answers (leaving when it has none or no answer).
QCoro::Task<bool> mayLeave(OnWillPop ask)
{
    // Every platform except Android is refused here, before the overlay closer or the page is
    // asked.
    if (!platform::Platform::isAndroid())
        co_return false;
    // The copy lives in the coroutine frame, so installing another closer during the await cannot
    // destroy the one running.
    const auto popTopEntry = popTopOverlayEntry();
    if (popTopEntry) {
        const bool closed = co_await popTopEntry();
        if (closed)
            co_return false;
    }
    if (!ask)
        co_return true;
    const std::optional<bool> answer = co_await ask();
    co_return answer.value_or(true);
}
}  // namespace

void setPopTopOverlayEntry(std::function<QCoro::Task<bool>()> popTopEntry)
{
    popTopOverlayEntry() = std::move(popTopEntry);
}

QWidget *wrapWillPopScope(QWidget *child, OnWillPop onWillPop)
{
    return new kit::WillPopScope(child, [onWillPop] { return mayLeave(onWillPop); });
}

void WindowMx::showLoading(std::optional<QString> text)
{
    CustomLoading::show(std::move(text));
}

void WindowMx::hideLoading()
{
    CustomLoading::dismiss();
}

void WindowMx::toast(const QString &text)
{
    CommonToast::show(text);
}

QString WindowMx::localized(const QString &key)
{
    const bool zh = AppLocalizationDelegate::resolve({QLocale()}).language() == QLocale::Chinese;
    if (key == QLatin1String("toast_network_timeout"))
        return zh ? QStringLiteral("哎呀卡了，重试一下吧") : QStringLiteral("Network timeout, please try again later");
    if (key == QLatin1String("toast_network_offline"))
        return zh ? QStringLiteral("网络连接失败")
                  : QStringLiteral("The current network state is not available. Please check and try again");
    return key;
}

std::optional<QString> WindowMx::errorText(std::optional<int> code, std::optional<QString> fallback,
                                           std::optional<QString> message)
{
    // An empty code equals no number, so it falls through to the message.
    if (code == -5)
        return localized(QStringLiteral("toast_network_timeout"));
    if (code == -6)
        return localized(QStringLiteral("toast_network_offline"));
    // With code 7, message "Unknown" and fallback "Save failed", the message is rejected whatever
    // its case and "Save failed" is chosen.
    const bool usable = message && !message->isEmpty() && message->toLower() != QLatin1String("unknown");
    const std::optional<QString> chosen = usable ? message : fallback;
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

void WindowMx::errorToast(std::optional<int> code, std::optional<QString> fallback, std::optional<QString> message)
{
    if (const auto text = errorText(code, std::move(fallback), std::move(message)))
        toast(*text);
}

void accountPrint(const QString &message, const QVariant &value1, const QVariant &value2)
{
    QString line = message;
    for (const QVariant &v : {value1, value2}) {
        // Omitted arguments are invalid variants and add nothing; a valid empty string still adds
        // its space.
        if (v.isValid())
            line += QLatin1Char(' ') + v.toString();
    }
    Log::shared().info(QStringLiteral("nasAccount"), line);
}
