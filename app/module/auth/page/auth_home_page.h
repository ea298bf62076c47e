#pragma once

#include "module/auth/bloc/auth_bloc.h"

#include <QPointer>
#include <QStackedWidget>

#include <functional>

/**
 * The page of the home route: it follows the authentication machine and shows, for each state,
 * the loading page, the load-failed page with its retry, the service-unavailable page, the
 * activation page, the login page or the signed-in home page. Every state builds its page anew.
 * Object names of the state pages: "authLoadingPage", "authLoadFailedPage", "authUnavailablePage",
 * "accountVerificationPage", "loginPage" and whatever the home builder gives.
 */
class AuthHomePage : public QStackedWidget
{
    Q_OBJECT
public:
    using HomeBuilder = std::function<QWidget *()>;
    explicit AuthHomePage(HomeBuilder home, QWidget *parent = nullptr);

    QWidget *currentPage() const { return m_page; }

private:
    void show(const AuthBasicState &state);

    HomeBuilder m_home;
    QPointer<QWidget> m_page;
};
