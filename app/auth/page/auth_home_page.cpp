/*
 * Turns each state reported by the authentication bloc into one visible page of a stacked widget.
 * The constructor subscribes to the bloc and shows the current state; from then on every change
 * runs through show(), which builds the new page, settles the loading overlay, brings the page to
 * the front and schedules the old one for deletion. m_page and m_loadingShown carry what the next
 * change needs to know: the page to replace and whether the overlay is up. The load-failed page's
 * button leads to startRetry(), which runs a task that may finish after this widget is gone.
 */
#include "auth/page/auth_home_page.h"

#include "auth/internal/bloc/load_failed_retry.h"
#include "auth/internal/page/account_verification_page.h"
#include "auth/page/login_page.h"

#include <core/config/config.h>
#include <core/logger/log.h>
#include <widget/appbar/navigation_bar_back_button.h>
#include <widget/appbar/transparent_app_bar.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>
#include <platform/url_launcher/url_launcher.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
// Returned without a parent; statePage() gives it one.
QPushButton *stateButton(const char *name, const QString &label)
{
    auto *button = new QPushButton(label);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(120, 32);
    button->setFont(makeFont(14_sp));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:4px;}").arg(css(0xFF109DFF)));
    return button;
}

const char *stateName(AuthBasicState::Kind kind)
{
    switch (kind) {
        case AuthBasicState::Kind::Initial:
            return "AuthInitialState";
        case AuthBasicState::Kind::Loading:
            return "AuthLoadingState";
        case AuthBasicState::Kind::LoadFailed:
            return "AuthLoadFailedState";
        case AuthBasicState::Kind::Logined:
            return "AuthLoginedState";
        case AuthBasicState::Kind::LoginFailed:
            return "AuthLoginFailedState";
        case AuthBasicState::Kind::NeedActive:
            return "AuthNeedActiveState";
        case AuthBasicState::Kind::UnLogin:
            return "AuthUnLoginState";
        case AuthBasicState::Kind::Unavailable:
            return "AuthUnavailableState";
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "AuthState";
}
}  // namespace

AuthHomePage::AuthHomePage(HomeBuilder home, QWidget *parent) : QStackedWidget(parent), m_home(std::move(home))
{
    setObjectName(QStringLiteral("authHomePage"));
    // The signal reports later changes only, so the present state is shown by hand. The home
    // builder must already be stored by then, because a signed-in state calls it at once.
    AuthBloc &bloc = AuthBloc::get();
    connect(&bloc, &AuthBloc::stateChanged, this, &AuthHomePage::show);
    show(bloc.state());
}

AuthHomePage::~AuthHomePage()
{
    // The overlay is not a child of this widget and would stay on screen after it.
    if (m_loadingShown)
        CustomLoading::dismiss();
}

QString AuthHomePage::displayMessage(int status)
{
    return status == 0 ? Config::openNasPrompt() : QString();
}

void AuthHomePage::launchTel()
{
    const QUrl address(QStringLiteral("tel:") + Config::openNasTel());
    if (!platform::UrlLauncher::launch(address))
        CommonToast::show(QStringLiteral("拨号失败"));
}

// Returns a page without a parent; show() hands it to the stack. An empty image means a bare page
// with just the app bar: text and button are then ignored, and button may be null. With an image
// the button must exist, since it is reparented here.
QWidget *AuthHomePage::statePage(const char *name, const QString &image, const QString &text, QWidget *button,
                                 bool backButton)
{
    auto *page = new QWidget();
    page->setObjectName(QLatin1String(name));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#%1{background:#FFFFFF;}").arg(QLatin1String(name)));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *leading = backButton ? static_cast<QWidget *>(new NavigationBarBackButton()) : new QWidget();
    column->addWidget(new TransparentAppBar(0, leading, page));
    if (image.isEmpty()) {
        column->addStretch(1);
        return page;
    }
    // The 180_w gap counts from the top of the page, so the app bar's height is taken off; on a
    // small scale the result is held at 0 rather than going negative.
    column->addSpacing(std::max(0, 180_w - TransparentAppBar::kToolbarHeight));
    auto *picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("authStateImage"));
    picture->setFixedSize(150, 150);
    picture->setPixmap(PackageAssetImage(image).pixmap(QSize(150, 150)));
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto *label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("authStateText"));
    label->setFont(makeFont(14_sp));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF666666)));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    column->addSpacing(30);
    button->setParent(page);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void AuthHomePage::startRetry()
{
    // This overlay is not recorded in m_loadingShown, so the continuation below has to take it
    // down itself.
    CustomLoading::show();
    // The retry may outlive the page. Dismissing the overlay and showing the toast don't need it,
    // so they run regardless; the signal is sent only if the page still exists.
    QPointer<AuthHomePage> self(this);
    unownedStart(LoadFailedRetry::retry().then([self](std::optional<QString> text) {
        CustomLoading::dismiss();
        // No text and an empty text are treated alike: no toast, and retryFinished() carries an
        // empty string.
        const QString toast = text.value_or(QString());
        if (!toast.isEmpty())
            CommonToast::show(toast);
        if (self)
            emit self->retryFinished(toast);
    }));
}

// Hides QWidget::show() for this class, which is why the connect in the constructor needs no
// overload choice. A change from Initial to Loading rebuilds the page but leaves the overlay as it
// is; a change from Loading to UnLogin takes it down.
void AuthHomePage::show(const AuthBasicState &state)
{
    using Kind = AuthBasicState::Kind;
    Log::shared().info(QStringLiteral("auth"),
                       QStringLiteral("home page rebuild with state : ") + QLatin1String(stateName(state.kind)));
    QWidget *page = nullptr;
    bool loading = false;
    switch (state.kind) {
        case Kind::Initial:
        case Kind::Loading:
            page = statePage("authLoadingPage", {}, {}, nullptr, false);
            loading = true;
            break;
        case Kind::LoadFailed: {
            QPushButton *retry = stateButton("authRetryButton", QStringLiteral("重试"));
            connect(retry, &QPushButton::clicked, this, &AuthHomePage::startRetry);
            page = statePage("authLoadFailedPage", QStringLiteral("assets/images/ic_network_unavailable.png"),
                             QStringLiteral("加载失败，点击下方按钮重试"), retry, true);
            break;
        }
        case Kind::Unavailable: {
            QPushButton *tel = stateButton("authTelButton", QStringLiteral("开通咨询"));
            connect(tel, &QPushButton::clicked, this, [] { launchTel(); });
            page = statePage("authUnavailablePage", QStringLiteral("assets/images/ic_file_empty.png"),
                             displayMessage(state.status), tel, false);
            break;
        }
        case Kind::NeedActive:
            page = new AccountVerificationPage();
            break;
        // On a failed login the existing login page hears the same signal and reports the failure
        // itself. Returning early skips the overlay step without harm to m_loadingShown, which is
        // already false while a login page is current. If another page is current, a failed login
        // gets a new login page.
        case Kind::UnLogin:
        case Kind::LoginFailed:
            // A failed login keeps the login page in place, with the consent the user gave.
            if (state.kind == Kind::LoginFailed && qobject_cast<LoginPage *>(m_page.data()))
                return;
            page = new LoginPage();
            break;
        case Kind::Logined:
            // Without a builder an empty widget stands in, so there is still a page to add below.
            page = m_home ? m_home() : new QWidget();
            break;
    }
    // The loading page's overlay: up while it shows (no mask), down as soon as another page does.
    if (loading && !m_loadingShown)
        CustomLoading::show(std::nullopt, false);
    else if (!loading && m_loadingShown)
        CustomLoading::dismiss();
    // Remembered for the next change and for the destructor.
    m_loadingShown = loading;
    addWidget(page);
    setCurrentWidget(page);
    // The old page goes after the new one is current, so the stack doesn't fall empty in between.
    // Deletion waits for the event loop, which lets a handler of the old page that is still
    // running return first.
    if (m_page)
        m_page->deleteLater();
    m_page = page;
}
