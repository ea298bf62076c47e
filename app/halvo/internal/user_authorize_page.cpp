/*
 * Asks the user to accept the agreement, stores that answer and then opens the recordings browser
 * in place of this page. A button tap runs authorize, which goes straight to doCloudReviewAuthImpl
 * when the box is ticked and otherwise waits for a dialog first. Both the page and the dialog show
 * the same agreement line, whose link leads to openAgreement. The coroutines started from the
 * button and the link run in m_work, and they test a QPointer to the page after a wait before
 * touching its members again.
 */
#include "halvo/internal/user_authorize_page.h"

#include "halvo/cloud_review_entry.h"

#include <auth/page/check_box_widget.h>
#include <core/config/config.h>
#include <halvo_data/controller/cloud_review_agreement.h>
#include <login/repository/login_account_flags.h>
#include <login/repository/login_state.h>
#include <webview/open_web_view.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/package_asset_image.h>
#include <widget/window_mx.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

const QString kAgreementTitle = QStringLiteral("Halvo用户服务协议");

// "我已阅读并同意《Halvo用户服务协议》", the title a link that opens the agreement.
QLabel *agreementLine(int fontPx, QWidget *parent, std::function<void()> onLink)
{
    // The href is just a marker: QLabel reports it through linkActivated instead of opening it,
    // since external links are not enabled here. The label is also the connection's context, so
    // the callback is dropped together with the label.
    auto *line = new QLabel(parent);
    line->setObjectName(QStringLiteral("halvoAgreementLink"));
    line->setTextFormat(Qt::RichText);
    line->setWordWrap(true);
    line->setText(QStringLiteral("<span style=\"color:#999999;line-height:120%\">我已阅读并同意</span>"
                                 "<a href=\"agreement\" style=\"color:#018FFF;text-decoration:none\">《") +
                  kAgreementTitle + QStringLiteral("》</a>"));
    QFont font = line->font();
    font.setPixelSize(fontPx);
    line->setFont(font);
    line->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QObject::connect(line, &QLabel::linkActivated, line, [onLink = std::move(onLink)](const QString &) { onLink(); });
    return line;
}

}  // namespace

UserAuthorizePage::UserAuthorizePage(LoginState *login, QWidget *parent) : QWidget(parent), m_login(login)
{
    setObjectName(QStringLiteral("userAuthorizePage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#userAuthorizePage{background:#F5F7F9;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("授权") + Config::productName(), {}, this));

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("halvoAuthorizeBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("#halvoAuthorizeBody{background:white;}"));
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(30_w, 103_h, 30_w, 50_h);
    content->setSpacing(0);
    auto *logo = new QLabel(body);
    logo->setObjectName(QStringLiteral("halvoLogo"));
    logo->setAlignment(Qt::AlignCenter);
    const int logoH = 175_h;
    logo->setFixedHeight(logoH);
    // The image is fitted into a square as high as the label, and the device pixel ratio is passed
    // along so it can be rendered sharply on scaled screens.
    logo->setPixmap(PackageAssetImage(QStringLiteral("assets/images/halvo/ic_halvo_logo.jpg"))
                        .pixmap(QSize(logoH, logoH), Qt::KeepAspectRatio, devicePixelRatioF()));
    content->addWidget(logo);
    content->addSpacing(50_h);

    m_button = new QPushButton(QStringLiteral("授权访问"), body);
    m_button->setObjectName(QStringLiteral("halvoAuthorizeButton"));
    m_button->setFixedHeight(48_h);
    m_button->setCursor(Qt::PointingHandCursor);
    QFont buttonFont = m_button->font();
    buttonFont.setPixelSize(17_sp);
    buttonFont.setWeight(QFont::DemiBold);
    m_button->setFont(buttonFont);
    m_button->setStyleSheet(QStringLiteral("QPushButton{color:white;border:none;border-radius:%1px;"
                                           "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #1ABCFF,"
                                           "stop:1 #018FFF);}")
                                .arg(kit::ScreenUtil::r(10)));
    content->addWidget(m_button);
    content->addSpacing(12_h);
    auto *caption = new QLabel(
        QStringLiteral("点击\"授权访问\"代表您同意") + Config::productName() + QStringLiteral("访问Halvo云回看录像"),
        body);
    caption->setObjectName(QStringLiteral("halvoCaption"));
    caption->setWordWrap(true);
    QFont small = caption->font();
    small.setPixelSize(12_sp);
    caption->setFont(small);
    caption->setStyleSheet(QStringLiteral("color:#999999;"));
    content->addWidget(caption);
    content->addStretch(1);

    // The link callback holds the page weakly, so a call that comes after the page has gone does
    // nothing.
    QPointer<UserAuthorizePage> self(this);
    auto *agreement = new QWidget(body);
    auto *row = new QHBoxLayout(agreement);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_check = new CheckBoxWidget(false, agreement);
    m_check->setObjectName(QStringLiteral("halvoAgreementCheck"));
    row->addWidget(m_check, 0, Qt::AlignTop);
    row->addWidget(agreementLine(12_sp, agreement,
                                 [self] {
                                     if (self)
                                         self->openAgreement();
                                 }),
                   1, Qt::AlignTop);
    content->addWidget(agreement);
    column->addWidget(body, 1);

    // The button stays enabled whether or not the box is ticked; authorize decides which way to go
    // at the moment of the tap.
    connect(m_button, &QPushButton::clicked, this, [this] { m_work.start(authorize()); });
}

bool UserAuthorizePage::checked() const
{
    return m_check->isChecked();
}

void UserAuthorizePage::openAgreement()
{
    m_work.start(openWebView(this, Config::halvoAgreementUrl(), kAgreementTitle));
}

QCoro::Task<void> UserAuthorizePage::authorize()
{
    QPointer<UserAuthorizePage> self(this);
    if (checked()) {
        co_await doCloudReviewAuthImpl();
        co_return;
    }
    // The dialog gets a builder instead of a finished widget, so the line is created under the
    // parent the dialog supplies. Following its link opens the agreement and gives the dialog no
    // answer from here.
    const CommonPromptWidget::MessageBuilder message = [self](QWidget *parent) -> QWidget * {
        return agreementLine(16_sp, parent, [self] {
            if (self)
                self->openAgreement();
        });
    };
    QPointer<DialogRoute> route =
        DialogRoute::open(new CommonPromptWidget(std::nullopt, std::nullopt, QStringLiteral("勾选并登录"),
                                                 QStringLiteral("返回"), message),
                          DialogRoute::Options{});
    // Without a route there is nobody to answer, so nothing is recorded.
    if (!route)
        co_return;
    const QVariant answer = co_await route->result();
    if (!self)
        co_return;
    // Consent needs a real bool that is true. The type check matters because QVariant converts
    // other values too: a string "true" would pass toBool() on its own. An empty result counts as
    // a refusal.
    if (answer.typeId() == QMetaType::Bool && answer.toBool())
        co_await doCloudReviewAuthImpl();
}

// Records the agreement and then leaves for the browser, in that order: a failed write is still
// announced through authorizeHandled, but the page stays. It expects the user to have consented
// already, since it asks nothing itself.
QCoro::Task<void> UserAuthorizePage::doCloudReviewAuthImpl()
{
    QPointer<UserAuthorizePage> self(this);
    WindowMx::showLoading();
    // False when the account has no mobile or the store did not take the write.
    const bool recorded = CloudReviewAgreement::recordAgreement(accountFlagsOf(m_login));
    // After the dialog route the box is still empty; ticking it lets a later tap skip the dialog.
    m_check->setChecked(true);
    // Holds the page for 200 ms, so the tick and the loading indicator can be seen before the page
    // is replaced.
    co_await QCoro::sleepFor(std::chrono::milliseconds(kSettleMs));
    // Hidden before the check on self, because the indicator is not part of the page and would
    // otherwise stay up if the page went away during the wait.
    WindowMx::hideLoading();
    if (!self)
        co_return;
    emit authorizeHandled(recorded);
    if (!recorded)
        co_return;
    // Replaced, so going back from the browser skips this page.
    if (kit::Navigator *navigator = Global::navigatorKey().currentState()) {
        QWidget *top = navigator->currentWidget();
        // The navigator's top widget can be this page or a wrapper around it. If something else
        // came to the top during the wait, such as the opened agreement, replacing would remove
        // that instead, so nothing is done.
        if (top && (top == this || top->isAncestorOf(this)))
            navigator->pushReplacementNamed(QString::fromLatin1(CloudReviewEntry::kRoute));
    }
}
