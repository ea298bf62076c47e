/*
 * Builds the sub-account form and drives it through AccountCreateController, which holds the
 * mobile number, the countdown and the form check. Fields are created in Row order, so a Row value
 * indexes m_fields and names the row a refusal puts the focus on. Typed mobile text goes to the
 * controller at once, and its changed signal refreshes the code button and the capacity hint.
 * Submitting reads the other fields, has checkForm() judge them and awaits registerSubAccount()
 * for a Ready form. Both requests are coroutines started on m_work.
 */
#include "auth/page/sub_account_create_widget.h"

#include "auth/internal/page/account_create_controller.h"
#include "auth/internal/page/account_input_filter.h"

#include <account/account_get_service.h>
#include <core/config/config.h>
#include <login/repository/login_state.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/loading/custom_loading.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/screen_util.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WidgetStyle;
using AccountInputFilter::allow;
using AccountInputFilter::deny;
using AccountInputFilter::limit;

namespace {
// The order is shared by the hints list, the names array in addRow() and m_fields; a new row has
// to take the same position in each of them.
enum Row { kMobile, kCode, kRemark, kCapacity, kPassword };

// Unicode properties widen \s beyond ASCII, so the remark filter also matches an ideographic space
// (U+3000); explicit ranges such as [0-9] keep their ASCII meaning.
QRegularExpression re(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// An empty field becomes nullopt, so the form check receives an absent value instead of an empty
// string.
std::optional<QString> textOf(QLineEdit *field)
{
    return field->text().isEmpty() ? std::nullopt : std::optional(field->text());
}

// Logs the row that takes the focus.
class FocusLogger : public QObject
{
public:
    FocusLogger(int index, int *focusIndex, QObject *parent) : QObject(parent), m_index(index), m_focus(focusIndex) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            *m_focus = m_index;
            accountPrint(QStringLiteral("set focusIndex: ") + QString::number(m_index));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_index;
    int *m_focus;
};
}  // namespace

// The signal connections are made before onInit(), so a change it reports already reaches the
// refresh functions; these in turn need m_codeButton and the filled m_fields.
SubAccountCreateWidget::SubAccountCreateWidget(LoginState *login, QWidget *parent)
    : QWidget(parent), m_controller(new AccountCreateController(login, this))
{
    setObjectName(QStringLiteral("subAccountCreateWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#subAccountCreateWidget{background:#F5F7F9;}"));
    accountPrint(QStringLiteral("start build AccountCreateWidget"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CommonTextAppBarOptions options;
    options.showBackArrow = false;
    options.backText = TextBuildStyle{QStringLiteral("取消"), TextStyle{16, 400, Palette::kText}, {}, Qt::AlignLeft};
    options.actionText =
        TextBuildStyle{QStringLiteral("创建"), std::nullopt, [this] { m_work.start(prepareToRegister()); },
                       Qt::AlignRight | Qt::AlignVCenter};
    column->addWidget(buildCommonTextAppBar(QStringLiteral("创建子账号"), options, this));

    auto *rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("createRows"));
    rows->setAttribute(Qt::WA_StyledBackground);
    rows->setStyleSheet(QStringLiteral("#createRows{background:#FFFFFF;}"));
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    column->addWidget(rows);

    m_codeButton = new QPushButton(this);
    m_codeButton->setObjectName(QStringLiteral("codeButton"));
    m_codeButton->setFont(makeFont(12_sp));
    m_codeButton->setCursor(Qt::PointingHandCursor);
    auto *gb = new QLabel(QStringLiteral("GB"), this);
    gb->setFont(makeFont(16_sp));
    gb->setStyleSheet(QStringLiteral("color:#222222;"));

    const QStringList hints{QStringLiteral("请输入子账号手机号"), QStringLiteral("请输入验证码"),
                            QStringLiteral("设置子账号备注名（选填）"), QStringLiteral("配置容量数值"),
                            QStringLiteral("请设置密码")};
    for (int i = 0; i < hints.size(); ++i) {
        QWidget *trailing = i == kCode ? static_cast<QWidget *>(m_codeButton) : i == kCapacity ? gb : nullptr;
        QLineEdit *field = addRow(i, hints[i], trailing);
        if (i > 0) {
            auto *line = new QWidget(rows);
            line->setFixedHeight(1);
            line->setAttribute(Qt::WA_StyledBackground);
            line->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
            rowsLayout->addWidget(line);
        }
        // addRow() returns the edit field, whose parent is the row; adding the field itself would
        // leave its trailing widget behind.
        rowsLayout->addWidget(field->parentWidget());
    }
    const auto digits = allow(re(QStringLiteral("[0-9]")));
    AccountInputFilter::install(m_fields[kMobile], {digits, limit(11)});
    AccountInputFilter::install(m_fields[kCode], {digits, limit(6)});
    AccountInputFilter::install(m_fields[kRemark], {deny(re(QStringLiteral("\\s"))), limit(20)});
    AccountInputFilter::install(m_fields[kCapacity], {digits});
    // The set includes the em dash (U+2014) but no space, comma or vertical bar. No length limit
    // is installed here; a password that is too short is refused on submit.
    AccountInputFilter::install(
        m_fields[kPassword], {allow(re(QStringLiteral("[0-9A-Za-z!#$%^&*(){}~.<>\\-_=+/?:@`\\\\\"\\[\\];'\u2014]")))});
    m_fields[kMobile]->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_fields[kCode]->setInputMethodHints(Qt::ImhDigitsOnly);
    m_fields[kCapacity]->setInputMethodHints(Qt::ImhDigitsOnly);

    auto *hint = new QLabel(
        QStringLiteral("密码至少8个字符；需包含数字、大小写字母和特殊字符；不能包含键盘上三个或以上位置连续的字符"),
        this);
    hint->setObjectName(QStringLiteral("passwordHint"));
    hint->setWordWrap(true);
    hint->setFont(makeFont(11_sp));
    hint->setStyleSheet(QStringLiteral("color:#999999;"));
    hint->setContentsMargins(15_w, 8_h, 15_w, 0);
    column->addWidget(hint);
    column->addStretch(1);

    // prepareToRegister() does not read the mobile field, so this connection is what supplies the
    // controller with the number.
    connect(m_fields[kMobile], &QLineEdit::textChanged, this,
            [this] { m_controller->updateMobile(m_fields[kMobile]->text()); });
    // Enter walks down the form: in the mobile row (0) it focuses the code row (1), and so on
    // until the password row (4), where it submits like the app bar action.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (i == kPassword)
            connect(m_fields[i], &QLineEdit::returnPressed, this, [this] { m_work.start(prepareToRegister()); });
        else
            connect(m_fields[i], &QLineEdit::returnPressed, this, [this, i] { moveFocusToNext(i + 1); });
    }
    connect(m_codeButton, &QPushButton::clicked, this, [this] { m_work.start(handleVerifyCodeTimer()); });
    connect(m_controller, &AccountCreateController::changed, this, [this] {
        refreshCodeButton();
        refreshCapacityHint();
    });
    refreshCodeButton();
    refreshCapacityHint();
    m_controller->onInit();
    m_fields[kMobile]->setFocus(Qt::OtherFocusReason);
}

// index must equal the current size of m_fields, because the field is appended there and later
// looked up by Row. The caller still has to place the row in the list.
QLineEdit *SubAccountCreateWidget::addRow(int index, const QString &hint, QWidget *trailing)
{
    auto *row = new QWidget(this);
    row->setFixedHeight(60_h);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(15_w, 0, 15_w, 0);
    auto *field = new QLineEdit(row);
    static const char *names[] = {"mobileField", "codeField", "remarkField", "capacityField", "passwordField"};
    field->setObjectName(QLatin1String(names[index]));
    field->setFrame(false);
    field->setPlaceholderText(hint);
    field->setFont(makeFont(16_sp));
    field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:#333333;}"));
    field->installEventFilter(new FocusLogger(index, &m_focusIndex, field));
    layout->addWidget(field, 1);
    if (trailing)
        layout->addWidget(trailing);
    m_fields.append(field);
    return field;
}

// index is the row to focus, not the current one: Enter passes i + 1, while a refused form passes
// the row itself. An index outside m_fields is ignored.
void SubAccountCreateWidget::moveFocusToNext(int index)
{
    if (index >= 0 && index < m_fields.size())
        m_fields[index]->setFocus(Qt::OtherFocusReason);
}

// Derives the whole look from the controller, so it can run on any change. With a valid mobile and
// a countdown of 42 the text is 重新发送(42S) and the button is grey, disabled and at least 105 wide;
// once the countdown ends it is blue and at least 86 wide.
void SubAccountCreateWidget::refreshCodeButton()
{
    const bool counting = m_controller->isCounting();
    const bool enabled = AccountCreateController::verifyMobileNum(m_controller->inputMobile()) && !counting;
    m_codeButton->setText(counting ? QStringLiteral("重新发送(%1S)").arg(m_controller->countdown())
                                   : QStringLiteral("获取验证码"));
    m_codeButton->setEnabled(enabled);
    m_codeButton->setMinimumSize(counting ? QSize(105, 30) : QSize(86, 30));
    m_codeButton->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:8px;"
                                               "padding:0 8px;}")
                                    .arg(enabled ? QStringLiteral("#109DFF") : QStringLiteral("#DDDDDD")));
}

// Starts from the fixed text each time, so repeated changes replace the bracketed volume text
// instead of adding another.
void SubAccountCreateWidget::refreshCapacityHint()
{
    QString hint = QStringLiteral("配置容量数值");
    if (const auto text = m_controller->volumeText())
        hint += QStringLiteral("（") + *text + QStringLiteral("）");
    m_fields[kCapacity]->setPlaceholderText(hint);
}

QCoro::Task<void> SubAccountCreateWidget::handleVerifyCodeTimer()
{
    QPointer<SubAccountCreateWidget> self(this);
    const CreateCodeOutcome outcome = co_await m_controller->requestCreateCode();
    if (self && outcome == CreateCodeOutcome::Sent)
        WindowMx::toast(QStringLiteral("短信验证码已发送，请注意查收"));
}

// Created and Failed yield nullopt, which leaves errorToast() with the general failure text passed
// beside it. There is no default label, so a compiler can warn about an unhandled new outcome.
std::optional<QString> SubAccountCreateWidget::failureText(SubAccountCreateOutcome outcome)
{
    switch (outcome) {
        case SubAccountCreateOutcome::CodeNotRequested:
            return QStringLiteral("请获取验证码");
        case SubAccountCreateOutcome::CodeIncorrect:
            return QStringLiteral("验证码错误");
        case SubAccountCreateOutcome::PasswordRefused:
            return QStringLiteral("密码设置不符合要求");
        case SubAccountCreateOutcome::MobileTaken:
            return QStringLiteral("该手机号已是") + Config::productName() + QStringLiteral("主账号或子账号");
        case SubAccountCreateOutcome::UnsafeName:
            return QStringLiteral("名称含有非安全内容，无法保存");
        case SubAccountCreateOutcome::Created:
        case SubAccountCreateOutcome::Failed:
            break;
    }
    return std::nullopt;
}

// Ready gives an empty text and row 0, which is the mobile row, so callers must rule Ready out
// first, as prepareToRegister() does.
std::pair<QString, int> SubAccountCreateWidget::refusalOf(SubAccountFormCheck check)
{
    using C = SubAccountFormCheck;
    switch (check) {
        case C::MobileMissing:
            return {QStringLiteral("手机号未输入"), kMobile};
        case C::MobileInvalid:
            return {QStringLiteral("手机号不合法，请重新输入"), kMobile};
        case C::CodeMissing:
            return {QStringLiteral("验证码不能为空"), kCode};
        case C::CodeInvalid:
            return {QStringLiteral("验证码不合法，请重新输入"), kCode};
        case C::CapacityMissing:
            return {QStringLiteral("容量配置不能为空"), kCapacity};
        case C::CapacityOverLeft:
            return {QStringLiteral("容量超过剩余可配值"), kCapacity};
        case C::PasswordMissing:
            return {QStringLiteral("密码未设置"), kPassword};
        case C::PasswordTooShort:
            return {QStringLiteral("密码至少需要8个字符"), kPassword};
        case C::PasswordInvalid:
            return {QStringLiteral("密码设置不符合要求"), kPassword};
        case C::Ready:
            break;
    }
    return {};
}

// Runs from the app bar action and from Enter in the password row. A refused form ends before the
// overlay appears or a request is made; an accepted one keeps the overlay up until the answer is
// in.
QCoro::Task<void> SubAccountCreateWidget::prepareToRegister()
{
    const SubAccountFormInput input{textOf(m_fields[kCode]), textOf(m_fields[kRemark]), textOf(m_fields[kCapacity]),
                                    textOf(m_fields[kPassword])};
    SubAccountFormOutcome checked = m_controller->checkForm(input);
    if (checked.check != SubAccountFormCheck::Ready) {
        const auto [toast, row] = refusalOf(checked.check);
        WindowMx::toast(toast);
        moveFocusToNext(row);
        co_return;
    }
    // The page may be closed during the await, and this pointer then reads null.
    QPointer<SubAccountCreateWidget> self(this);
    WindowMx::showLoading();
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // Ready has to come with a form, since the optional is dereferenced without a test. The form
    // is moved out, so checked.form must not be used afterwards.
    const SubAccountCreateResult result = co_await m_controller->registerSubAccount(std::move(*checked.form));
    // Comes before the tests of self, so the overlay is dismissed even when the page has closed
    // meanwhile.
    CustomLoading::dismiss();
    if (result.outcome == SubAccountCreateOutcome::Created) {
        WindowMx::toast(QStringLiteral("创建子账号成功"));
        if (self)
            navigateBack();
    } else {
        WindowMx::errorToast(result.code, QStringLiteral("创建子账号失败"), failureText(result.outcome));
    }
    // self is tested again because navigateBack() may have destroyed the page. The signal carries
    // the code of a failed creation as well as of a successful one.
    if (self)
        emit self->createFinished(result.code);
}
