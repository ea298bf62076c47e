/*
 * Works out which app embeds the print page and derives from that one value the Referer, the
 * payment return address and the Alipay scheme. The two link rewriters take an address as text and
 * hand it back as it came when it already carries the right value or, for Alipay, does not split
 * as expected. An unknown host yields empty text for host and scheme, not an error.
 */
#include "print/internal/cloud_print_url_handler.h"

#include <core/config/config.h>
#include <login/repository/auth_repository.h>

#include <QUrl>
#include <QUrlQuery>

namespace {
const QString kRedirect = QStringLiteral("redirect_url");
}  // namespace

// The environment is tested first, so outside production the sign-in is not consulted. A missing
// authorisation type becomes -1, which matches no case and ends as unknow.
HostApp CloudPrintUrlHandler::hostApp()
{
    if (!Config::isProduction())
        return HostApp::nasDemo;
    switch (AuthRepository::instance().authType().value_or(-1)) {
        case 1:
            return HostApp::pimlo;
        case 2:
            return HostApp::kestrobel;
        default:
            return HostApp::unknow;
    }
}

QString CloudPrintUrlHandler::printHost(HostApp app)
{
    switch (app) {
        case HostApp::nasDemo:
            return QStringLiteral("demo.print.example-photo.com");
        case HostApp::pimlo:
            return QStringLiteral("pimlo.print.example-photo.com");
        case HostApp::kestrobel:
            return QStringLiteral("kestrobel.print.example-photo.com");
        case HostApp::unknow:
            break;
    }
    return QString();
}

QString CloudPrintUrlHandler::alipayScheme(HostApp app)
{
    switch (app) {
        case HostApp::nasDemo:
            return QStringLiteral("nimVara");
        case HostApp::pimlo:
            return QStringLiteral("orvalith");
        case HostApp::kestrobel:
            return QStringLiteral("velquorin");
        case HostApp::unknow:
            break;
    }
    return QString();
}

QString CloudPrintUrlHandler::wxPayReturnAddress(HostApp app)
{
    return printHost(app) + QStringLiteral("://");
}

QString CloudPrintUrlHandler::wxPayH5Host()
{
    return QStringLiteral("wx.tenpay.com");
}

QMap<QString, QString> CloudPrintUrlHandler::getRefererHeader(HostApp app)
{
    return {{QStringLiteral("Referer"), printHost(app)}};
}

QString CloudPrintUrlHandler::handleWXpayHttpUrl(const QString &url, HostApp app)
{
    return replaceQueryParameter(url, wxPayReturnAddress(app));
}

QString CloudPrintUrlHandler::replaceQueryParameter(const QString &url, const QString &value)
{
    QUrl address(url);
    QUrlQuery query(address);
    // Compared decoded, so "%3A%2F%2F" in the address equals "://" in value. A second pass over an
    // address rewritten here therefore returns the same text.
    if (query.hasQueryItem(kRedirect) && query.queryItemValue(kRedirect, QUrl::FullyDecoded) == value)
        return url;
    query.removeAllQueryItems(kRedirect);
    // Encoded as a value, so a "://" or "&" in it cannot add parameters.
    query.addQueryItem(kRedirect, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded);
}

QString CloudPrintUrlHandler::handleAlipaySchemaUrl(const QString &url, HostApp app)
{
    // Decoding comes before the split, so an encoded "%3F" also counts as a separator; a link
    // without exactly one "?" is returned untouched.
    const QString decoded = QUrl::fromPercentEncoding(url.toUtf8());
    const QStringList parts = decoded.split(QLatin1Char('?'));
    if (parts.size() != 2)
        return url;
    QString rest = parts.at(1);
    rest.replace(QStringLiteral("alipays"), alipayScheme(app));
    return QUrl(parts.at(0) + QLatin1Char('?') + rest).toString(QUrl::FullyEncoded);
}

bool CloudPrintUrlHandler::isAlipayUrl(const QString &url)
{
    // The match is case-sensitive, and the shorter prefix also accepts links without "://".
    return url.startsWith(QStringLiteral("alipays://")) || url.startsWith(QStringLiteral("alipay"));
}

bool CloudPrintUrlHandler::isPaymentAppUrl(const QString &url)
{
    return url.startsWith(QStringLiteral("weixin://")) || isAlipayUrl(url);
}
