#pragma once

#include "auth/bloc/auth_bloc.h"

#include <QPointer>
#include <QStackedWidget>

#include <functional>

/**
 * The page of the home route: it follows the authentication machine and shows, for each state,
 * the loading page, the load-failed page with its retry, the service-unavailable page, the
 * activation page, the login page or the signed-in home page. Every state builds its page anew;
 * the loading page's overlay lasts exactly as long as the loading page.
 * Object names of the state pages: "authLoadingPage", "authLoadFailedPage", "authUnavailablePage",
 * "accountVerificationPage", "loginPage" and whatever the home builder gives; the buttons
 * "authRetryButton" and "authTelButton", the texts "authStateText".
 */
class AuthHomePage : public QStackedWidget
{
    Q_OBJECT
public:
    using HomeBuilder = std::function<QWidget *()>;
    explicit AuthHomePage(HomeBuilder home, QWidget *parent = nullptr);
    ~AuthHomePage() override;

    QWidget *currentPage() const { return m_page; }

    // The service-unavailable page's text: the area's prompt for status 0, nothing otherwise.
    static QString displayMessage(int status);
    // Dials the service telephone; "拨号失败" when nothing can.
    static void launchTel();

signals:
    // The load-failed page's retry has ended, with the text it toasted (empty for none).
    void retryFinished(const QString &toast);

private:
    void show(const AuthBasicState &state);
    QWidget *statePage(const char *name, const QString &image, const QString &text, QWidget *button, bool backButton);
    void startRetry();

    HomeBuilder m_home;
    QPointer<QWidget> m_page;
    bool m_loadingShown = false;
};
