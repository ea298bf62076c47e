#include "webview/internal/common_web_page.h"

#include <jsbridge/base_flutter_call.h>
#include <vmodel/web_view_vmodel.h>

#include <QColor>
#include <QWebEngineSettings>

CommonWebPage::CommonWebPage(Delegate delegate, QObject *parent)
    : QWebEnginePage(parent), m_delegate(std::move(delegate))
{
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Every navigation to another scheme, scripted ones included, reaches the rule below, which
    // refuses what no hook took: nothing goes to the desktop's handlers.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    setBackgroundColor(QColor(0xF5, 0xF7, 0xF9));
}

bool CommonWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type)
    // The query may sign the user in somewhere: it stays out of the log.
    jsPrint(QStringLiteral("ready to open ") + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    const bool loads = !(m_delegate && m_delegate(this, url).value_or(false)) &&
                       WebViewVModel::decideNavigation(url) == NavigationDecision::navigate;
    if (!loads && isMainFrame)
        emit navigationRefused(url);
    return loads;
}
