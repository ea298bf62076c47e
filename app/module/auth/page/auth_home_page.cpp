/*
 * Shows one page at a time for the current authentication state. The constructor subscribes to the
 * state machine and shows the state it is already in; from then on each emission runs show(),
 * which builds a page, makes it current and schedules the former one for deletion. m_page tracks
 * the page on display, which also lets a failed login recognise that the login page is already
 * there.
 */
#include "module/auth/page/auth_home_page.h"

#include "module/auth/page/account_verification_page.h"
#include "module/auth/page/login_page.h"

#include "common/config/config.h"
#include "common/widget/widget_style.h"

#include <kit/provider.h>
#include <kit/screen_util.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
// Builds a white page with centred text and an optional button below it. The name serves both as
// object name and as style selector, so it must be a valid selector identifier.
QWidget *messagePage(const char *name, const QString &text, QPushButton *button = nullptr)
{
    auto *page = new QWidget();
    page->setObjectName(QLatin1String(name));
    page->setAttribute(Qt::WA_StyledBackground);
    // The #name selector limits the white background to the page itself, so the label and the
    // button do not pick it up.
    page->setStyleSheet(QStringLiteral("#%1{background:#FFFFFF;}").arg(QLatin1String(name)));
    auto *column = new QVBoxLayout(page);
    // Together with the stretch of 2 at the end, this puts the content above the middle: of 300 px
    // left over, 100 go above it and 200 below.
    column->addStretch(1);
    auto *label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("authStateText"));
    label->setFont(makeFont(15_sp));
    label->setStyleSheet(QStringLiteral("color:#666666;"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    if (button) {
        // The button arrives without a parent; from here on the page owns it and deletes it along
        // with itself.
        button->setParent(page);
        button->setFixedSize(160_w, 40_w);
        button->setFont(makeFont(15_sp, 500));
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:#018FFF;color:#FFFFFF;border:none;border-radius:%1px;}").arg(20_w));
        column->addSpacing(20_w);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(2);
    return page;
}
}  // namespace

AuthHomePage::AuthHomePage(HomeBuilder home, QWidget *parent) : QStackedWidget(parent), m_home(std::move(home))
{
    setObjectName(QStringLiteral("authHomePage"));
    AuthBloc &bloc = AuthBloc::get();
    connect(&bloc, &AuthBloc::stateChanged, this, &AuthHomePage::show);
    // The signal reports later changes only, so the present state is shown by hand; otherwise the
    // stack would stay empty until the next emission.
    show(bloc.state());
}

void AuthHomePage::show(const AuthBasicState &state)
{
    using Kind = AuthBasicState::Kind;
    QWidget *page = nullptr;
    switch (state.kind) {
    case Kind::Initial:
    case Kind::Loading:
        page = messagePage("authLoadingPage", QStringLiteral("加载中..."));
        break;
    case Kind::LoadFailed: {
        auto *retry = new QPushButton(QStringLiteral("重新加载"));
        retry->setObjectName(QStringLiteral("authRetryButton"));
        connect(retry, &QPushButton::clicked, this, [] { AuthBloc::get().retry(); });
        page = messagePage("authLoadFailedPage", QStringLiteral("加载失败"), retry);
        break;
    }
    case Kind::Unavailable: {
        const QString prompt = Config::openNasPrompt();
        const QString tel = Config::openNasTel();
        // The line break belongs to the phone number, so without a number the text does not end in
        // an empty line.
        page = messagePage("authUnavailablePage", (prompt.isEmpty() ? QStringLiteral("服务暂不可用") : prompt) +
                                                      (tel.isEmpty() ? QString() : QStringLiteral("\n") + tel));
        break;
    }
    case Kind::NeedActive:
        page = new AccountVerificationPage();
        break;
    case Kind::UnLogin:
    // UnLogin builds a fresh login page even when one is showing. LoginFailed does so only when
    // the current page is of another type or there is none.
    case Kind::LoginFailed:
        // A failed login keeps the login page in place, with the consent the user gave.
        if (state.kind == Kind::LoginFailed && qobject_cast<LoginPage *>(m_page.data()))
            return;
        page = new LoginPage();
        break;
    case Kind::Logined:
        // Without a builder a blank widget stands in, because addWidget() below needs a page.
        page = m_home ? m_home() : new QWidget();
        break;
    }
    addWidget(page);
    setCurrentWidget(page);
    // The old page goes only after the new one is current, and deleteLater() waits for the event
    // loop, so a handler of the old page that is still on the call stack can finish.
    if (m_page)
        m_page->deleteLater();
    m_page = page;
}
