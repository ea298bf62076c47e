/*
 * Shows a one-tap login for a phone number that is already known and passes the request to the
 * authentication bloc. The constructor picks the number, lays out the page and links the consent
 * box to the button's look. A press goes through onPressed(), which checks account status, number
 * and consent, puts up the loading overlay and adds the login event. The answer comes back through
 * the bloc's stateChanged signal, whose handler here takes the overlay down. Moving on to another
 * page is not done here.
 */
#include "auth/page/login_page.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/internal/page/licence_choose_widget.h"
#include "auth/page/web_page_opener.h"

#include <core/config/config.h>
#include <core/logger/log.h>
#include <core/utils/phone_utils.h>
#include <login/repository/auth_repository.h>
#include <widget/appbar/navigation_bar_back_button.h>
#include <widget/appbar/transparent_app_bar.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/widget_style.h>

#include <kit/provider.h>
#include <kit/screen_util.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
// A bloc provided to the widget wins; otherwise the shared one is used.
AuthBloc &blocOf(QWidget *widget)
{
    AuthBloc *bloc = kit::Provider::of<AuthBloc>(widget);
    return bloc ? *bloc : AuthBloc::get();
}
}  // namespace

LoginPage::LoginPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#loginPage{background:#FFFFFF;}"));
    const AuthRepository &repo = AuthRepository::instance();
    const auto &info = repo.authInfo();
    // The number from the current auth info comes first, then the last one used to log in. If both
    // are missing it stays empty, and onPressed() then stops at its length check.
    m_mobile = info && info->mobile ? *info->mobile : QString();
    if (m_mobile.isEmpty())
        m_mobile = repo.lastLoginMobile().value_or(QString());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TransparentAppBar(0, new NavigationBarBackButton()));
    column->addSpacing(178_w - 56);

    auto *title = new QLabel(QStringLiteral("欢迎来到") + Config::productName(), this);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setFont(makeFont(30_sp));
    title->setStyleSheet(QStringLiteral("color:#222222;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(47_w);

    // Only the label gets the converted text; m_mobile keeps the number as read, which onPressed()
    // measures.
    auto *mobile = new QLabel(LoginUtils::toDesensitization(m_mobile), this);
    mobile->setObjectName(QStringLiteral("loginMobile"));
    mobile->setFont(makeFont(26_sp, 600));
    mobile->setStyleSheet(QStringLiteral("color:#222222;"));
    mobile->setAlignment(Qt::AlignCenter);
    column->addWidget(mobile);
    column->addSpacing(63_w);

    m_button = new QPushButton(QStringLiteral("一键授权登录"), this);
    m_button->setObjectName(QStringLiteral("loginButton"));
    m_button->setFixedSize(335_w, 50_w);
    m_button->setFont(makeFont(17_sp, 700));
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &QPushButton::clicked, this, &LoginPage::onPressed);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addSpacing(18_w);

    m_licence = new LicenceChooseWidget(m_consentChecked, this);
    auto *licenceRow = new QHBoxLayout();
    licenceRow->setContentsMargins(12_w, 0, 12_w, 0);
    licenceRow->addWidget(m_licence);
    column->addLayout(licenceRow);
    column->addSpacing(50_w);
    column->addStretch(1);
    // The consent is kept here as well, because both the button's colour and the check in
    // onPressed() read m_consentChecked.
    connect(m_licence, &LicenceChooseWidget::consentChanged, this, [this](bool checked) {
        m_consentChecked = checked;
        updateButton();
    });
    connect(m_licence, &LicenceChooseWidget::linkOpened, this,
            [this](const QString &title, const QString &url) { m_work.start(WebPageOpener::open(this, url, title)); });
    // The button has no style of its own until this first call.
    updateButton();

    // onPressed() puts the overlay up and leaves it, so both outcomes of a login take it down
    // here: success without a word, failure with a toast.
    connect(&blocOf(this), &AuthBloc::stateChanged, this, [](const AuthBasicState &state) {
        // The overlay this page put up must not stay over the home page either.
        if (state.kind == AuthBasicState::Kind::Logined)
            CustomLoading::dismiss();
        if (state.kind != AuthBasicState::Kind::LoginFailed)
            return;
        CustomLoading::dismiss();
        CommonToast::show(QStringLiteral("登录失败"));
    });
}

// Runs at each show event, not just the first. It is a notice and blocks nothing; onPressed() does
// its own status check.
void LoginPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (AuthRepository::instance().isMoving())
        CommonToast::show(QStringLiteral("移机中，暂不支持使用"));
}

// Changes the look alone: a grey button is still enabled, so a press without consent reaches
// onPressed() and can still bring up a status message.
void LoginPage::updateButton()
{
    const QString background = m_consentChecked
                                   ? QStringLiteral("qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #3FC7FF,stop:1 #018FFF)")
                                   : QStringLiteral("#DDDDDD");
    m_button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:%2px;}")
                                .arg(background)
                                .arg(10_w));
}

void LoginPage::onPressed()
{
    // Status comes before number and consent, so a blocked account is told why even with the box
    // unticked. An empty status equals none of these values and falls through.
    const std::optional<int> status = AuthRepository::instance().userStatus();
    if (status == 6) {
        CommonToast::show(QStringLiteral("移机中，暂无法登录"));
        return;
    }
    if (status == 7) {
        CommonToast::show(QStringLiteral("您的账号已注销，暂停访问客户端"));
        return;
    }
    if (status == 5) {
        CommonToast::show(QStringLiteral("您的账号已停机，暂停访问客户端"));
        return;
    }
    // Ends without a message. Only the length is tested, so any text of 11 characters passes.
    if (m_mobile.size() != 11 || !m_consentChecked)
        return;
    // Put up before the event is added: if the bloc answered at once, the handler's dismiss would
    // otherwise come first and the overlay would stay.
    CustomLoading::show();
    AuthBloc &bloc = blocOf(this);
    Log::shared().info(QStringLiteral("auth"), QStringLiteral("login page add login event to auth bloc : AuthBloc"));
    bloc.add(AuthLoginEvent{false});
}
