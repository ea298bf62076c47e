#include "print/cloud_print_manager.h"

#include "print/internal/cloud_print_url_handler.h"

#include <bridge/nas_event_plugin.h>
#include <core/config/config.h>
#include <jsbridge/base_flutter_call.h>
#include <jsbridge/print_channel.h>
#include <login/repository/login_state.h>
#include <vmodel/web_view_vmodel.h>
#include <webview/open_web_view.h>
#include <widget/dialog/common_alert_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/margin_widget.h>

#include <redact/redact.h>

#include <QCryptographicHash>
#include <QUrlQuery>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

namespace {
const QString kChannelFlag = QStringLiteral("qelmarvox");

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Hands a payment link to the host; when it cannot open it, says which app is missing.
QCoro::Task<> openPaymentApp(QString url, bool alipay)
{
    const HostCallResult<bool> opened = co_await NasEventPlugin::instance().openNative3rdApp(url);
    if (!opened.failed && opened.value)
        co_return;
    const QString text = alipay
                             ? QStringLiteral("该手机没有安装支付宝客户端，请安装后重新完成支付，或换用微信进行支付")
                             : QStringLiteral("该手机没有安装微信客户端，请安装后重新完成支付，或换用支付宝进行支付");
    auto *alert = new CommonAlertWidget(QStringLiteral("支付中心"), text, QStringLiteral("确定"));
    if (DialogRoute *route = DialogRoute::open(new MarginWidget(alert), DialogRoute::Options{}))
        route->setObjectName(QStringLiteral("paymentAppMissing"));
}
}  // namespace

CloudPrintManager &CloudPrintManager::shared()
{
    static CloudPrintManager manager;
    return manager;
}

QString CloudPrintManager::appendGid(const QString &configured, const QString &mobile)
{
    QUrl address(configured, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().isEmpty())
        return configured;
    const QString m = md5Hex(mobile);
    QUrlQuery query(address);
    query.removeAllQueryItems(QStringLiteral("tp_flag"));
    query.removeAllQueryItems(QStringLiteral("gid"));
    query.addQueryItem(QStringLiteral("tp_flag"), kChannelFlag);
    query.addQueryItem(QStringLiteral("gid"), m + md5Hex(kChannelFlag + QLatin1Char(':') + m));
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded);
}

bool CloudPrintManager::handleNavigation(QWebEnginePage *controller, const QUrl &url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    // Payment addresses carry order data; only the scheme and host go to the log.
    jsPrint(QStringLiteral("open webURL: ") + Redact::address(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    if (CloudPrintUrlHandler::isPaymentAppUrl(text)) {
        const bool alipay = CloudPrintUrlHandler::isAlipayUrl(text);
        const QString handed = alipay ? CloudPrintUrlHandler::handleAlipaySchemaUrl(text) : text;
        unownedStart(openPaymentApp(handed, alipay));
        return true;
    }
    // Other schemes are left to the web view, which refuses and logs them.
    if (!text.startsWith(QStringLiteral("http://")) && !text.startsWith(QStringLiteral("https://")))
        return false;
    if (text.contains(CloudPrintUrlHandler::wxPayH5Host())) {
        const QString rewritten = CloudPrintUrlHandler::handleWXpayHttpUrl(text);
        if (rewritten == text || !controller)
            return false;
        QWebEngineHttpRequest request(QUrl(rewritten, QUrl::StrictMode));
        const QMap<QString, QString> headers = CloudPrintUrlHandler::getRefererHeader();
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            request.setHeader(it.key().toUtf8(), it.value().toUtf8());
        // The new load takes over; it comes back here unchanged and proceeds.
        controller->load(request);
        return false;
    }
    return false;
}

QCoro::Task<> CloudPrintManager::openPrintWeb(LoginState *login, QWidget *context, bool replace)
{
    // Read before the first suspension: the caller's login state may go while the page is open.
    if (!login)
        co_return;
    const QString configured = Config::cloudPrintURL();
    const QString address = appendGid(configured, login->signedInMobile());
    jsPrint(QStringLiteral("open printURL: ") + Redact::address(QUrl(address).toString(QUrl::RemoveQuery)));
    JavascriptOpts opts;
    opts.enabled = true;
    opts.channels = QStringList{QString::fromLatin1(PrintChannel::kName)};
    // The channel answers the print service's own pages, wherever its address leads.
    opts.origins = QStringList{WebViewVModel::originOf(QUrl(configured))};
    opts.login = login;
    co_await openWebView(context, address, QStringLiteral("印鸽"), opts, &CloudPrintManager::handleNavigation, replace);
}
