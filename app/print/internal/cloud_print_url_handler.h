#pragma once

#include <QMap>
#include <QString>

// The host application that embeds the module.
enum class HostApp { nasDemo, pimlo, kestrobel, unknow };

/**
 * The print page's address rules that differ by host application: the Referer the payment pages
 * want, WeChat Pay's return address and the Alipay return scheme. Stateless; the host comes from
 * the environment (test servers: the demo app) and the sign-in's authorisation type.
 */
class CloudPrintUrlHandler
{
public:
    static HostApp hostApp();
    // The print service's host as the host app's payment pages know it; "" for an unknown host.
    static QString printHost(HostApp app);
    static QString alipayScheme(HostApp app);
    static QString wxPayReturnAddress(HostApp app);
    // The host of WeChat Pay's H5 payment pages.
    static QString wxPayH5Host();

    static QMap<QString, QString> getRefererHeader(HostApp app = hostApp());
    static QString handleWXpayHttpUrl(const QString &url, HostApp app = hostApp());
    // The address with "redirect_url" set to value (other parameters kept); unchanged when it
    // already is.
    static QString replaceQueryParameter(const QString &url, const QString &value);
    static QString handleAlipaySchemaUrl(const QString &url, HostApp app = hostApp());

    static bool isPaymentAppUrl(const QString &url);
    static bool isAlipayUrl(const QString &url);
};
