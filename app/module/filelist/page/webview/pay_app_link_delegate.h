#pragma once

#include "module/filelist/page/webview/common_web_page.h"

#include <QCoroTask>
#include <QString>

class QUrl;

/**
 * The navigation hook of web pages that pay in another app. A payment-app address ("weixin://",
 * "alipays://" or any "alipay" prefix) is handed to the host app to open, without waiting; when
 * the host could not open it, an alert says which app is missing. Every other address is left to
 * the web view's own rule (http and https load, the rest is refused).
 */
class PayAppLinkDelegate
{
public:
    enum class PayApp { none, weChat, alipay };

    static PayApp payAppOf(const QString &address);
    static CommonWebPage::Delegate make();

private:
    static QCoro::Task<void> handOver(QString address, PayApp app);
};
