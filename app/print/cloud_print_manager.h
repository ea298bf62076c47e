#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class LoginState;
class QWebEnginePage;
class QWidget;

/**
 * Opens the outside photo-print service in the in-app web view: the configured address with the
 * signed-in user's channel flag "tp_flag" and identity "gid", and the script channel
 * "nasPrintChannel", which answers only pages of the print service's origin. Its navigation rule
 * hands payment-app links ("weixin://", "alipays://", "alipay...") to the host app (Alipay's
 * rewritten to return to the host), blocks other non-web addresses, and reloads WeChat Pay's H5
 * pages with the Referer and return address that page accepts. The user's identity never reaches
 * a log. UI thread only.
 */
class CloudPrintManager
{
public:
    static CloudPrintManager &shared();

    // The print address for the mobile: "tp_flag" and "gid" set, other parameters kept; the
    // configured address unchanged when it cannot be parsed.
    static QString appendGid(const QString &configured, const QString &mobile);
    // The page's navigation rule: true blocks the navigation (it was dealt with).
    static bool handleNavigation(QWebEnginePage *controller, const QUrl &url);

    // The print page for the login's user; completes when it closes, at once with no login. With
    // replace the page takes the current page's place.
    QCoro::Task<> openPrintWeb(LoginState *login, QWidget *context, bool replace = false);

private:
    CloudPrintManager() = default;
};
