/*
 * Edits either the signed-in user's own name or the remark name of a sub-account, depending on the
 * controller the tag selects. The constructor fills the field from that controller, and refresh()
 * keeps the action colour and clear button in step with the text. The app bar action, when shown,
 * and the Enter key both lead to save(), which starts updateUserName(). On success the coroutine
 * writes the new name into the controller and goes back; either way it ends with saveFinished().
 */
#include "auth/internal/page/user_name_modify_widget.h"

#include "auth/internal/page/account_input_filter.h"

#include <account/account_get_service.h>
#include <account/auth_manager.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
// A missing and an empty tag both select the main controller. The result is null when the account
// service is not found, so callers must test it.
AccountGetController *controllerOf(const std::optional<QString> &tag)
{
    AccountGetService *service = AccountGetService::find();
    if (!service)
        return nullptr;
    if (!tag || tag->isEmpty())
        return service->mainController();
    return service->controller(*tag);
}
}  // namespace

UserNameModifyWidget::UserNameModifyWidget(QString title, bool showSaveAction, LoginState *login,
                                           std::optional<QString> controllerTag, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_showSaveAction(showSaveAction), m_login(login)
{
    setObjectName(QStringLiteral("userNameModifyWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#userNameModifyWidget{background:#F5F7F9;}"));
    m_controller = controllerOf(controllerTag);
    // Also false when there is no controller, in which case the field shows the remark name hint
    // and save() does nothing.
    const bool self = m_controller && m_controller->self();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CommonTextAppBarOptions options;
    options.bottomDividerH = 0.5;
    if (m_showSaveAction)
        options.actionText =
            TextBuildStyle{QStringLiteral("保存"), std::nullopt, [this] { save(); }, Qt::AlignRight | Qt::AlignVCenter};
    m_appBar = buildCommonTextAppBar(m_title, options, this);
    column->addWidget(m_appBar);

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("nameRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#nameRow{background:#FFFFFF;}"));
    row->setFixedHeight(60_h);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(15_w, 0, 15_w, 0);
    rowLayout->setSpacing(0);
    m_field = new QLineEdit(row);
    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(self ? QStringLiteral("请输入用户名") : QStringLiteral("请输入备注名"));
    m_field->setFont(makeFont(16_sp));
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:#333333;}"));
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::PlaceholderText, QColor(0x9E, 0x9E, 0x9E));
    m_field->setPalette(pal);
    m_field->setText(m_controller ? m_controller->nameValue().value_or(QString()) : QString());
    AccountInputFilter::install(
        m_field, {AccountInputFilter::limit(20), AccountInputFilter::deny(QRegularExpression(QStringLiteral("\\s")))});
    rowLayout->addWidget(m_field, 1);
    m_clear = new QToolButton(row);
    m_clear->setObjectName(QStringLiteral("nameClear"));
    m_clear->setFixedSize(20_w, 20_w);
    m_clear->setIconSize(QSize(18_w, 18_w));
    m_clear->setIcon(PackageAssetImage(QStringLiteral("assets/images/file/ic_input_clear.png")).icon());
    m_clear->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    rowLayout->addSpacing(5_w);
    rowLayout->addWidget(m_clear);
    column->addWidget(row);
    column->addStretch(1);

    // Text emptied by the clear button passes through here too, which is how that button hides
    // itself after a click.
    connect(m_field, &QLineEdit::textChanged, this, &UserNameModifyWidget::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &UserNameModifyWidget::save);
    connect(m_clear, &QToolButton::clicked, m_field, &QLineEdit::clear);
    // refresh() reads only the field, so a change in the controller does not overwrite what the
    // user is typing.
    if (m_controller)
        connect(m_controller, &AccountGetController::changed, this, &UserNameModifyWidget::refresh);
    m_field->setFocus(Qt::OtherFocusReason);
    refresh();
}

bool UserNameModifyWidget::isEmpty() const
{
    return m_field->text().isEmpty();
}

void UserNameModifyWidget::refresh()
{
    // Only the colour changes when the field is empty; the action can still be triggered, and
    // save() turns it away.
    m_appBar->setActionColor(isEmpty() ? 0xFF999999 : Palette::kAccent);
    m_clear->setVisible(!isEmpty());
}

void UserNameModifyWidget::save()
{
    if (isEmpty() || !m_controller)
        return;
    // The text is passed by value, so editing the field during the request does not alter the name
    // being saved.
    m_work.start(updateUserName(m_controller, m_field->text()));
}

QCoro::Task<void> UserNameModifyWidget::updateUserName(QPointer<AccountGetController> controller, QString name)
{
    // m_login is read only while the request's arguments are built, before the coroutine first
    // suspends. After that the page may be gone, so its members are reached only behind a test of
    // self.
    QPointer<UserNameModifyWidget> self(this);
    WindowMx::showLoading();
    HttpResponse answer;
    // The kind of name is settled once, before the request, and decides the call, the controller
    // key to update and the toast texts.
    if (controller->self()) {
        answer = co_await AuthManager::updateUserName(m_login, name);
        if (answer.isSuccess()) {
            // The controller takes the new name straight from the input, without reading the
            // account again.
            if (controller)
                controller->updateAccountInfo(QStringLiteral("userName"), name);
            WindowMx::toast(QStringLiteral("用户名修改成功"));
            if (self)
                navigateBack();
        } else {
            // For code 934 no fallback text of this page is handed over; other codes get the fixed
            // failure text. The answer's own message is passed in both cases.
            WindowMx::errorToast(answer.code,
                                 answer.code == 934 ? std::nullopt : std::optional(QStringLiteral("用户名修改失败")),
                                 answer.message);
        }
    } else {
        // The mobile number tells the service which sub-account to rename; the call for the own
        // name leaves it out.
        const QString mobile = controller->current().mobile;
        answer = co_await AuthManager::updateUserName(m_login, name, mobile);
        if (answer.isSuccess()) {
            if (controller)
                controller->updateAccountInfo(QStringLiteral("remarkName"), name);
            WindowMx::toast(QStringLiteral("备注名修改成功"));
            if (self)
                navigateBack();
        } else {
            WindowMx::errorToast(answer.code, QStringLiteral("备注名修改失败"), answer.message);
        }
    }
    // Both branches meet here, so the loading display is taken down once for success and failure,
    // even if the page has gone.
    WindowMx::hideLoading();
    if (self)
        emit self->saveFinished(answer.code);
}
