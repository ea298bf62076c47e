/*
 * Holds the load state, title and last error of one web page, and decides in static functions
 * which addresses may load and which origins match. A load runs through onPageStarted, onLoadError
 * if it fails, then onPageFinished, in that order: the finish ends in error or success depending
 * on whether an error is still recorded. onLoadStopped sends a stopped load down the same finish
 * or failure path.
 */
#include "vmodel/web_view_vmodel.h"

#include <core/logger/log.h>

#include <QRegularExpression>

namespace {
void webPrint(const QString &message)
{
    Log::shared().info(QStringLiteral("nasJsBridge"), message);
}
}  // namespace

QString WebResourceError::toString() const
{
    return QStringLiteral("%1, %2, %3, %4").arg(code).arg(description).arg(int(type)).arg(isForMainFrame);
}

WebViewVModel::WebViewVModel(std::optional<QString> title, QObject *parent) : QObject(parent), m_title(std::move(title))
{
}

bool WebViewVModel::showsErrorView() const
{
    return m_loadState == LoadState::error && m_lastError.has_value();
}

NavigationDecision WebViewVModel::decideNavigation(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return NavigationDecision::navigate;
    webPrint(QStringLiteral("navigation refused, not http(s): ") + scheme);
    return NavigationDecision::prevent;
}

QString WebViewVModel::originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (host.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    // An explicit port is kept, otherwise the scheme's default fills in: an https address without
    // a port gets 443 and so equals one that spells out 443, while http gets 80.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

bool WebViewVModel::isAllowedOrigin(const QUrl &url, const QStringList &origins)
{
    const QString origin = originOf(url);
    // Must come before the loop: a list entry without a host also reduces to an empty origin and
    // would compare equal.
    if (origin.isEmpty())
        return false;
    for (const QString &allowed : origins) {
        if (originOf(QUrl(allowed)) == origin)
            return true;
    }
    return false;
}

bool WebViewVModel::isShownTitle(const QString &documentTitle)
{
    static const QRegularExpression kAddress(QStringLiteral("^http[s]?://"));
    return !documentTitle.isEmpty() && !kAddress.match(documentTitle).hasMatch();
}

void WebViewVModel::updateTitle(const QString &documentTitle)
{
    Log::shared().info(QStringLiteral("fileModule"), QStringLiteral(">>> title: ") + documentTitle);
    // An absent title differs from any string, so the first document title that may be shown is
    // taken.
    if (isShownTitle(documentTitle) && m_title != documentTitle) {
        m_title = documentTitle;
        emit changed();
    }
}

void WebViewVModel::onPageStarted(const QUrl &url, const QString &documentTitle)
{
    // Query and user info stay out of the log, since either can carry credentials.
    webPrint(QStringLiteral("onPageStarted url: ") + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    m_pageStarted = true;
    updateTitle(documentTitle);
    // An error left from the previous load would make onPageFinished report this one as failed.
    m_lastError.reset();
    m_loadState = LoadState::loading;
    emit changed();
}

void WebViewVModel::onPageFinished(const QUrl &url, const QString &documentTitle)
{
    webPrint(QStringLiteral("onPageFinish url: ") + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    updateTitle(documentTitle);
    m_loadState = m_lastError ? LoadState::error : LoadState::success;
    emit changed();
}

void WebViewVModel::onLoadError(const WebResourceError &error)
{
    webPrint(QStringLiteral("received onWebResourceError: ") + error.toString());
    m_loadState = LoadState::error;
    m_lastError = error;
    emit changed();
}

void WebViewVModel::onNavigationRefused(const QUrl &url)
{
    m_refused = url;
}

StoppedLoad WebViewVModel::onLoadStopped(const QUrl &url, const QString &documentTitle, const WebResourceError &error)
{
    // Cleared on the match, so a later stop of the same address counts as lost unless it is
    // refused again.
    if (m_refused && *m_refused == url) {
        m_refused.reset();
        onPageFinished(url, documentTitle);
        return StoppedLoad::refused;
    }
    // The error goes first, because onPageFinished reads it to choose the end state.
    onLoadError(error);
    onPageFinished(url, documentTitle);
    return StoppedLoad::lost;
}
