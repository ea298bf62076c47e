/*
 * Lets the user type a new quota in GB, checks it against the figures held by the account's
 * controller and sends it. The total and used bytes are copied once at construction, while the
 * capacity left is loaded afterwards and read from the controller whenever it is needed. Both the
 * app bar action and the Enter key lead to save(), which either shows a toast or starts update().
 * That coroutine closes the page on success and reports the answer code through updateFinished().
 */
#include "auth/internal/page/sub_account_volume_modify_page.h"

#include "auth/internal/page/account_input_filter.h"

#include <account/account_get_service.h>
#include <account/auth_manager.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

using namespace WidgetStyle;

namespace {
// A binary gigabyte, 1073741824 bytes, used for both the shown figure and the checks in save().
constexpr qint64 kGB = qint64(1) << 30;
}

SubAccountVolumeModifyPage::SubAccountVolumeModifyPage(QString tag, LoginState *login, QWidget *parent)
    : QWidget(parent), m_login(login)
{
    setObjectName(QStringLiteral("subAccountVolumeModifyPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#subAccountVolumeModifyPage{background:#F5F7F9;}"));
    if (AccountGetService *service = AccountGetService::find())
        m_controller = service->controller(tag);
    // Without a controller the page still opens, but the field stays empty and save() does
    // nothing.
    if (m_controller) {
        m_total = m_controller->volumeInfo().totalBytes;
        m_used = m_controller->volumeInfo().usedBytes;
        if (m_used)
            m_usedText = formatCacheSize(*m_used);
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CommonTextAppBarOptions options;
    options.bottomDividerH = 0.5;
    options.actionText =
        TextBuildStyle{QStringLiteral("保存"), std::nullopt, [this] { save(); }, Qt::AlignRight | Qt::AlignVCenter};
    m_appBar = buildCommonTextAppBar(QStringLiteral("修改容量配置"), options, this);
    column->addWidget(m_appBar);

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("volumeRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#volumeRow{background:#FFFFFF;}"));
    row->setFixedHeight(60_h);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(15_w, 0, 15_w, 0);
    m_field = new QLineEdit(row);
    m_field->setObjectName(QStringLiteral("volumeField"));
    m_field->setFrame(false);
    m_field->setFont(makeFont(16_sp));
    m_field->setPlaceholderText(QStringLiteral("配置容量数值"));
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:#333333;}"));
    // The quota is rounded to a whole number because the field takes digits only: 10737418240
    // bytes show as "10".
    if (m_total)
        m_field->setText(QString::asprintf("%.0f", double(*m_total) / double(kGB)));
    AccountInputFilter::install(m_field, {AccountInputFilter::allow(QRegularExpression(QStringLiteral("[0-9]")))});
    layout->addWidget(m_field, 1);
    auto *unit = new QLabel(QStringLiteral("GB"), row);
    unit->setFont(makeFont(16_sp));
    unit->setStyleSheet(QStringLiteral("color:#222222;"));
    layout->addWidget(unit);
    column->addWidget(row);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("volumeHint"));
    m_hint->setFont(makeFont(12_sp));
    m_hint->setStyleSheet(QStringLiteral("color:#8B909F;"));
    m_hint->setContentsMargins(15_w, 8, 15_w, 0);
    column->addWidget(m_hint);
    column->addStretch(1);

    connect(m_field, &QLineEdit::textChanged, this, &SubAccountVolumeModifyPage::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &SubAccountVolumeModifyPage::save);
    // Connected before the load starts, so a change reported during the load already reaches
    // refresh().
    if (m_controller) {
        connect(m_controller, &AccountGetController::changed, this, &SubAccountVolumeModifyPage::refresh);
        m_controller->loadVolumeLeft(m_login);
    }
    m_field->setFocus(Qt::OtherFocusReason);
    refresh();
}

void SubAccountVolumeModifyPage::refresh()
{
    m_appBar->setActionColor(m_field->text().isEmpty() ? 0xFF999999 : Palette::kAccent);
    // A negative figure means the capacity left is not known; the hint then ends after its label,
    // with no number.
    const int left = m_controller ? m_controller->volumeLeft() : -1;
    const QString leftPart = left < 0 ? QString() : QString::number(left) + QStringLiteral("GB");
    m_hint->setText(m_usedText
                        ? QStringLiteral("目前已用容量") + *m_usedText + QStringLiteral("，剩余可配容量") + leftPart
                        : QStringLiteral("剩余可配容量") + leftPart);
}

void SubAccountVolumeModifyPage::save()
{
    const QString text = m_field->text();
    if (text.isEmpty() || !m_controller)
        return;
    bool ok = false;
    // The filter lets digits through, but a long run of them can overflow, and ok is then false.
    // Dividing the 64-bit limit by kGB keeps v * kGB below in range, and the int limit,
    // 2147483647, covers the cast in update().
    const qint64 v = text.toLongLong(&ok);
    // A figure whose byte count leaves 64 bits is no quota; nothing is sent.
    if (!ok || v > std::numeric_limits<qint64>::max() / kGB || v > std::numeric_limits<int>::max()) {
        WindowMx::toast(QStringLiteral("容量超过剩余可配值"));
        return;
    }
    // Compared in bytes, so a part of a GB counts: with 5.5 GB used, 5 is refused and 6 passes.
    if (m_used && v * kGB < *m_used) {
        WindowMx::toast(QStringLiteral("容量分配不能低于已使用的容量"));
        return;
    }
    const int left = m_controller->volumeLeft();
    if (left >= 0) {
        // Only the increase draws on what is left. With a total of 10 GB and 5 left, 15 passes and
        // 16 is refused. With no known total, the whole figure is held against what is left.
        const bool over = m_total ? (v * kGB - *m_total > qint64(left) * kGB) : (v > left);
        if (over) {
            WindowMx::toast(QStringLiteral("容量超过剩余可配值"));
            return;
        }
    }
    m_work.start(update(v));
}

QCoro::Task<void> SubAccountVolumeModifyPage::update(qint64 gb)
{
    // The page and controller may go while an answer is awaited, so the guarded pointers live in
    // the coroutine and are tested after each wait. save() has already checked the controller used
    // for the first request.
    QPointer<SubAccountVolumeModifyPage> self(this);
    QPointer<AccountGetController> controller = m_controller;
    const QPointer<LoginState> login = m_login;
    WindowMx::showLoading();
    const HttpResponse answer =
        co_await AuthManager::updateAccountCapacity(login, int(gb), controller->current().mobile);
    // The figures are read again before the loading display is hidden and the page closes, so the
    // wait covers both requests.
    if (answer.isSuccess()) {
        if (controller)
            co_await controller->fetchUserVolumeInfo(login);
        WindowMx::hideLoading();
        WindowMx::toast(QStringLiteral("修改容量配置成功"));
        if (self)
            navigateBack();
    } else {
        WindowMx::hideLoading();
        WindowMx::errorToast(answer.code, QStringLiteral("修改容量配置失败"), answer.message);
    }
    if (self)
        emit self->updateFinished(answer.code);
}
