/*
 * Sorts the addresses a web page navigates to by their prefix. The hook from make() claims payment
 * addresses and passes them to handOver(), which runs on by itself while the navigation is already
 * answered. The PayApp value serves twice: it decides whether to claim the address, then which
 * alert text to show.
 */
#include "module/filelist/page/webview/pay_app_link_delegate.h"

#include "common/bridge/base_flutter_call.h"
#include "common/widget/dialog/common_alert_widget.h"
#include "common/widget/dialog/dialog_route.h"
#include "common/widget/module_host.h"
#include "common/widget/module_window.h"

#include <QUrl>

PayAppLinkDelegate::PayApp PayAppLinkDelegate::payAppOf(const QString &address)
{
    if (address.startsWith(QLatin1String("alipay")))
        return PayApp::alipay;
    if (address.startsWith(QLatin1String("weixin://")))
        return PayApp::weChat;
    return PayApp::none;
}

CommonWebPage::Delegate PayAppLinkDelegate::make()
{
    return [](QWebEnginePage *, const QUrl &url) -> std::optional<bool> {
        // Fully encoded, so the other app receives the address with its escapes intact.
        const QString address = url.toString(QUrl::FullyEncoded);
        // The query of a payment address carries the order: it stays out of the log.
        jsPrint(QStringLiteral("open webURL: ") + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
        const PayApp app = payAppOf(address);
        if (app != PayApp::none) {
            handOver(address, app).then([] {});
            return true;
        }
        // The web view's own rule loads http and https and refuses (and logs) the rest.
        return false;
    };
}

// Takes the address by value: the coroutine frame needs its own copy, because the hook returns
// before the host has answered.
QCoro::Task<void> PayAppLinkDelegate::handOver(QString address, PayApp app)
{
    // Without a current host, opened stays false and the user gets the same alert as after a
    // refusal.
    ModuleHost *host = ModuleHost::current();
    bool opened = false;
    if (host)
        opened = co_await host->openInOtherApp(address);
    if (opened)
        co_return;
    const QString text = app == PayApp::alipay
                             ? QStringLiteral("该手机没有安装支付宝客户端，请安装后重新完成支付，或换用微信进行支付")
                             : QStringLiteral("该手机没有安装微信客户端，请安装后重新完成支付，或换用支付宝进行支付");
    DialogRoute::open(new CommonAlertWidget(QStringLiteral("支付中心"), text, QStringLiteral("确定")),
                      DialogRoute::Options{}, ModuleWindow::get());
}
