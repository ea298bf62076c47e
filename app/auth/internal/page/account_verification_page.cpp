/*
 * Lays out the activation form and carries an activation from the button press to its visible
 * result. Edits only set flags, and refresh() turns those flags into visibility, colours and
 * icons. A press runs onLoginButtonPressed(), which checks the input locally, awaits the view
 * model's activate() behind the loading overlay and hands the outcome to render(). That raises a
 * flag, shows a toast, or sends a login event to the AuthBloc. The view model is created before
 * the code field, which needs its login and mobile number, and the first refresh() comes last
 * because it touches nearly all the widgets built before it.
 */
#include "auth/internal/page/account_verification_page.h"

#include "auth/bloc/auth_bloc.h"
#include "auth/internal/page/account_verification_vmodel.h"
#include "auth/internal/page/login_input_field.h"
#include "auth/internal/page/verification_code_input_field.h"

#include <core/config/config.h>
#include <core/logger/log.h>
#include <core/utils/phone_utils.h>
#include <login/repository/auth_repository.h>
#include <widget/appbar/navigation_bar_back_button.h>
#include <widget/appbar/transparent_app_bar.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/provider.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
const QString kAccountVerificationPageTag = QStringLiteral("auth");

// The module's image when it exists, else a small drawing of the same meaning.
QIcon iconOf(const QString &asset, QSize size, const std::function<void(QPainter &, QRectF)> &draw)
{
    QPixmap pixmap = PackageAssetImage(asset).pixmap(size);
    if (pixmap.isNull()) {
        // Twice the logical size at a pixel ratio of 2 keeps the drawing sharp, while the callback
        // still works in logical units: an 18 by 18 icon has 36 by 36 pixels.
        pixmap = QPixmap(size * 2);
        pixmap.setDevicePixelRatio(2);
        // A new QPixmap has undefined content, so it must be filled before painting.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return QIcon(pixmap);
}

// Open, two curves form an almond with a pupil ring inside. Closed, one curve sags below the
// middle: in a rectangle 18 high the control point lies at 16.2, and the curve reaches halfway to
// it from 9, down to 12.6.
void drawEye(QPainter &p, QRectF r, bool open)
{
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1.4));
    QPainterPath lid;
    lid.moveTo(r.left() + 1, r.center().y());
    lid.quadTo(r.center().x(), r.top() + (open ? 1 : r.height() * 0.9), r.right() - 1, r.center().y());
    if (open)
        lid.quadTo(r.center().x(), r.bottom() - 1, r.left() + 1, r.center().y());
    p.drawPath(lid);
    if (open)
        p.drawEllipse(r.center(), r.width() / 7, r.width() / 7);
}

void drawClear(QPainter &p, QRectF r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xCC, 0xCC, 0xCC));
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(Qt::white, 1.4));
    // The cross is inset by 30 percent on each side, so at width 16 it runs from 4.8 to 11.2,
    // inside the disc.
    const qreal k = r.width() * 0.3;
    p.drawLine(QPointF(r.left() + k, r.top() + k), QPointF(r.right() - k, r.bottom() - k));
    p.drawLine(QPointF(r.right() - k, r.top() + k), QPointF(r.left() + k, r.bottom() - k));
}

// Prefers the bloc provided above the widget in the tree and falls back to AuthBloc::get(), so the
// page also works without a provider.
AuthBloc &blocOf(QWidget *widget)
{
    AuthBloc *bloc = kit::Provider::of<AuthBloc>(widget);
    return bloc ? *bloc : AuthBloc::get();
}
}  // namespace

AccountVerificationPage::AccountVerificationPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accountVerificationPage"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#accountVerificationPage{background:#FFFFFF;}"));
    // The account being signed in, whose activation this page asks for.
    LoginState *signIn = &AuthRepository::instance().current();
    const auto &info = signIn->authInfo();
    // Both the account info and its mobile number can be absent; the page then works with an empty
    // number. As a child of the page, the model outlives the reference taken below.
    m_model = new AccountVerificationVModel(signIn, info && info->mobile ? *info->mobile : QString(), this);
    const QString &mobile = m_model->mobile();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TransparentAppBar(0, new NavigationBarBackButton()));

    auto *title = new QLabel(QStringLiteral("请先激活"), this);
    title->setObjectName(QStringLiteral("activationTitle"));
    title->setFont(makeFont(26_sp, 500));
    title->setStyleSheet(QStringLiteral("color:#111111;"));
    // The label itself sits 30 in and 30 down, so its box is where the text is.
    auto *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(30_w, 0, 30_w, 0);
    titleRow->addWidget(title);
    column->addSpacing(30_w);
    column->addLayout(titleRow);

    auto *line = new QLabel(QStringLiteral("您的账号") + LoginUtils::toDesensitization(mobile) +
                                QStringLiteral("还未激活") + Config::productName(),
                            this);
    line->setObjectName(QStringLiteral("activationLine"));
    line->setFont(makeFont(16_sp));
    line->setStyleSheet(QStringLiteral("color:#111111;"));
    auto *lineRow = new QHBoxLayout();
    lineRow->setContentsMargins(30_w, 0, 30_w, 0);
    lineRow->addWidget(line);
    column->addSpacing(5_w);
    column->addLayout(lineRow);
    column->addSpacing(40_w);

    // The field gets the number as stored, while the line above shows it only through
    // toDesensitization().
    m_code = new VerificationCodeInputField(m_model->login(), mobile, this);
    auto *codeRow = new QHBoxLayout();
    codeRow->setContentsMargins(30_w, 0, 30_w, 0);
    codeRow->addWidget(m_code);
    column->addLayout(codeRow);
    // Hidden by refresh() until m_codeError is set. A hidden widget takes no room in the layout,
    // so the rows below move down when it appears.
    m_codeErrorLabel = new QLabel(QStringLiteral("验证码错误"), this);
    m_codeErrorLabel->setObjectName(QStringLiteral("codeError"));
    m_codeErrorLabel->setFont(makeFont(12_sp));
    m_codeErrorLabel->setStyleSheet(QStringLiteral("color:#FF5252;"));
    m_codeErrorLabel->setContentsMargins(30_w, 6_w, 0, 0);
    column->addWidget(m_codeErrorLabel);
    column->addSpacing(40_w);

    auto *passwordBox = new QWidget(this);
    passwordBox->setObjectName(QStringLiteral("passwordRow"));
    passwordBox->setAttribute(Qt::WA_StyledBackground);
    passwordBox->setFixedHeight(48_w);
    passwordBox->setStyleSheet(QStringLiteral("#passwordRow{background:#F7F7F7;border-radius:%1px;}").arg(5_w));
    auto *passwordRow = new QHBoxLayout(passwordBox);
    passwordRow->setContentsMargins(15_w, 0, 0, 0);
    passwordRow->setSpacing(0);
    m_password = new LoginInputField(QStringLiteral("请设置登录密码"), 20, true, Qt::ImhHiddenText, passwordBox);
    m_password->setObjectName(QStringLiteral("passwordField"));
    // The stretch lets the field take over the room of the two buttons while they are hidden.
    passwordRow->addWidget(m_password, 1);
    m_visible = new QToolButton(passwordBox);
    m_visible->setObjectName(QStringLiteral("passwordVisible"));
    m_visible->setFixedSize(38_w, 45_w);
    m_visible->setIconSize(QSize(18_w, 18_w));
    m_visible->setAutoRaise(true);
    m_visible->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    passwordRow->addWidget(m_visible);
    m_clear = new QToolButton(passwordBox);
    m_clear->setObjectName(QStringLiteral("passwordClear"));
    m_clear->setFixedSize(36_w, 45_w);
    m_clear->setIconSize(QSize(16_w, 16_w));
    m_clear->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    m_clear->setIcon(iconOf(QStringLiteral("assets/images/icon_register_delete.png"), QSize(16_w, 16_w), drawClear));
    passwordRow->addWidget(m_clear);
    auto *passwordOuter = new QHBoxLayout();
    passwordOuter->setContentsMargins(30_w, 0, 30_w, 0);
    passwordOuter->addWidget(passwordBox);
    column->addLayout(passwordOuter);

    // Always visible, unlike the code error: a refused password only changes its colour.
    m_rule = new QLabel(
        QStringLiteral("密码至少8位，需包含数字、大小写字母和特殊字符，不能包含键盘上三个或以上位置连续的字符"), this);
    m_rule->setObjectName(QStringLiteral("passwordRule"));
    m_rule->setFont(makeFont(12_sp));
    m_rule->setWordWrap(true);
    m_rule->setContentsMargins(30_w, 6_w, 30_w, 0);
    column->addWidget(m_rule);
    column->addSpacing(40_w);

    m_button = new QPushButton(QStringLiteral("激活登录"), this);
    m_button->setObjectName(QStringLiteral("activateButton"));
    m_button->setFixedHeight(48_w);
    m_button->setFont(makeFont(17_sp, 500));
    m_button->setCursor(Qt::PointingHandCursor);
    auto *buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(30_w, 0, 30_w, 0);
    buttonRow->addWidget(m_button);
    column->addLayout(buttonRow);
    column->addSpacing(10_w);
    column->addStretch(1);

    connect(m_code, &VerificationCodeInputField::changed, this, &AccountVerificationPage::codeChanged);
    connect(m_password, &LoginInputField::changed, this, &AccountVerificationPage::passwordChanged);
    connect(m_visible, &QToolButton::clicked, this, [this] {
        m_passwordVisible = !m_passwordVisible;
        refresh();
    });
    connect(m_clear, &QToolButton::clicked, this, &AccountVerificationPage::clearPassword);
    // Handing the task to m_work ties it to the page, which owns that scope.
    connect(m_button, &QPushButton::clicked, this, [this] { m_work.start(onLoginButtonPressed()); });
    // Brings the widgets in line with the initial flags: no code error, no password buttons, grey
    // activation button.
    refresh();
}

// Presses that a child ignores, such as those on plain labels, propagate up to here, so tapping
// the texts also removes the focus.
void AccountVerificationPage::mousePressEvent(QMouseEvent *event)
{
    // A tap outside the fields puts the keyboard away.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}

// Any edit withdraws the code error, whether it came from the local check or from the server,
// since it spoke of the previous text.
void AccountVerificationPage::codeChanged(const QString &text)
{
    m_codeEmpty = text.isEmpty();
    m_codeError = false;
    refresh();
}

// m_passwordPresent must stay the opposite of m_passwordEmpty: the first shows the eye and clear
// buttons, the second greys the activation button.
void AccountVerificationPage::passwordChanged(const QString &text)
{
    m_passwordEmpty = text.isEmpty();
    m_passwordPresent = !m_passwordEmpty;
    m_ruleError = false;
    refresh();
}

// Sets the flags itself, so the result does not depend on whether clear() emits changed().
void AccountVerificationPage::clearPassword()
{
    m_password->clear();
    m_ruleError = false;
    m_passwordPresent = false;
    m_passwordEmpty = true;
    refresh();
}

// Derives the look from the flags and changes none of them, so it can be called at any time. Code
// that changes a flag must call it afterwards, or the widgets keep showing the old state.
void AccountVerificationPage::refresh()
{
    m_codeErrorLabel->setVisible(m_codeError);
    m_rule->setStyleSheet(m_ruleError ? QStringLiteral("color:#DB5454;") : QStringLiteral("color:#018FFF;"));
    m_password->setObscure(!m_passwordVisible);
    m_visible->setVisible(m_passwordPresent);
    m_clear->setVisible(m_passwordPresent);
    const bool open = m_passwordVisible;
    m_visible->setIcon(iconOf(open ? QStringLiteral("assets/images/icon_pw_visible.png")
                                   : QStringLiteral("assets/images/icon_pw_no_visible.png"),
                              QSize(18_w, 18_w), [open](QPainter &p, QRectF r) { drawEye(p, r, open); }));
    // Grey is only a look: the button stays enabled, and a press with an empty field ends as
    // Incomplete without a message.
    const QString background =
        (m_codeEmpty || m_passwordEmpty)
            ? QStringLiteral("#DDDDDD")
            : QStringLiteral("qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #3FC7FF,stop:1 #018FFF)");
    m_button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:%2px;}")
                                .arg(background)
                                .arg(5_w));
}

QCoro::Task<void> AccountVerificationPage::onLoginButtonPressed()
{
    // The button is not disabled during a request, so this flag is what turns away a second press
    // while the first is still awaited.
    if (m_submitting)
        co_return;
    m_submitting = true;
    m_code->field()->clearFocus();
    m_password->clearFocus();
    const QString code = m_code->field()->text();
    const QString password = m_password->text();
    // A local refusal shows no loading overlay and does not emit activationFinished(). The flag
    // has to be reset here, or later presses would be ignored.
    if (const auto refused = AccountVerificationVModel::checkInput(code, password)) {
        m_submitting = false;
        render(*refused);
        co_return;
    }
    // The page can be destroyed while the answer is awaited; the guarded pointer then turns null.
    QPointer<AccountVerificationPage> self(this);
    CustomLoading::show();
    const ActivationResult result = co_await m_model->activate(code, password);
    // Comes before the check of self because it needs nothing from the page. In the other order,
    // the overlay would stay up once the page is gone.
    CustomLoading::dismiss();
    if (!self)
        co_return;
    render(result.outcome);
    m_submitting = false;
    refresh();
    // The result has no code if activate() refused the input itself; listeners then get 0.
    emit activationFinished(result.code.value_or(0));
}

// A flag raised here stays until the field it belongs to is edited, so a code error and a password
// error from two attempts can show together.
void AccountVerificationPage::render(ActivationOutcome outcome)
{
    switch (outcome) {
        // Returns before refresh() because no flag has changed.
        case ActivationOutcome::Incomplete:
            return;
        case ActivationOutcome::Activated: {
            AuthBloc &bloc = blocOf(this);
            Log::shared().info(kAccountVerificationPageTag,
                               QStringLiteral("register page add login event to auth bloc : AuthBloc"));
            // The page does no navigation of its own; what follows the login is up to the bloc.
            bloc.add(AuthLoginEvent{true});
            break;
        }
        case ActivationOutcome::CodeInvalid:
            m_codeError = true;
            break;
        case ActivationOutcome::PasswordInvalid:
            m_ruleError = true;
            break;
        case ActivationOutcome::TooFrequent:
            CommonToast::show(QStringLiteral("验证码请求频繁"));
            break;
        case ActivationOutcome::CodeExpired:
            CommonToast::show(QStringLiteral("验证码已过期"));
            break;
        case ActivationOutcome::AlreadyActivated:
            CommonToast::show(QStringLiteral("您已激活，请勿重复提交"));
            break;
        // Same wording as the inline label, but shown as a toast and without setting m_codeError:
        // the code had the right form and was refused as wrong.
        case ActivationOutcome::CodeIncorrect:
            CommonToast::show(QStringLiteral("验证码错误"));
            break;
        case ActivationOutcome::Failed:
            CommonToast::show(QStringLiteral("服务器异常，激活失败"));
            break;
    }
    // Makes the flags set above visible; the toast cases pass through it without effect.
    refresh();
}
