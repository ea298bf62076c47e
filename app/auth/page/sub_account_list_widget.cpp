/*
 * Shows the main account's sub-accounts as a view derived from the controller's request bundle.
 * The constructor finds the controller, listens to its changed signal and triggers the first load;
 * rebuild() then discards the body and builds it anew from the bundle's status. buildState() makes
 * a message with a button, buildRow() a tappable row that opens the account's manage route. The
 * buttons either retry the load through the controller or go to create(), which applies the limit
 * and opens the creation route.
 */
#include "auth/page/sub_account_list_widget.h"

#include "auth/page/account_page_parts.h"

#include <account/account_get_service.h>
#include <login/repository/login_state.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/global.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace AccountPageParts;
using namespace WidgetStyle;

namespace {
// Calls onTap on a release inside its own rectangle, so dragging off the row before letting go
// cancels the tap.
class TapBox : public QWidget
{
public:
    TapBox(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {}

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// The label keeps only the elided text, so a later change has to elide the full string again. The
// font is set before fontMetrics() is read, otherwise the cut would be measured in the default
// font.
QLabel *line(const QString &text, int sp, const char *color, int width, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(makeFont(kit::ScreenUtil::sp(sp)));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(color)));
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    return label;
}
}  // namespace

SubAccountListWidget::SubAccountListWidget(LoginState *login, QWidget *parent) : QWidget(parent), m_login(login)
{
    setObjectName(QStringLiteral("subAccountListWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#subAccountListWidget{background:#F5F7F9;}"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(buildCommonTextAppBar(QStringLiteral("子账号管理"), {}, this));
    m_controller = findMainAccount();
    if (m_controller) {
        // Connected before the load is triggered, so a change reported during tryLoadIfFirst() is
        // seen; the rebuild() below draws the body when none is reported.
        connect(m_controller, &AccountGetController::changed, this, &SubAccountListWidget::rebuild);
        m_controller->tryLoadIfFirst(m_login);
    }
    rebuild();
}

// Creates a new body under the app bar, so no pointer into the old one may be kept across a
// changed signal. Status 1 is treated as loading; a completed request with code 200 shows the list
// or the empty state; other completed requests show the sub-accounts already known, or else a
// message with a retry button.
void SubAccountListWidget::rebuild()
{
    // Deleting the widget also takes it out of m_column; on the first run the pointer is null and
    // the delete does nothing.
    delete m_body;
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_column->addWidget(m_body, 1);
    if (!m_controller) {
        body->addStretch(1);
        return;
    }
    const SubAccountRequestBundle &bundle = m_controller->requestStatus();
    bool showList = false;
    if (bundle.status == 1) {
        WindowMx::showLoading();
        // During a reload the sub-accounts already known stay visible.
        showList = !bundle.controllers.isEmpty();
    } else if (bundle.isCompleted()) {
        WindowMx::hideLoading();
        const bool ok = bundle.lastResponse && bundle.lastResponse->code == 200;
        if (ok) {
            if (bundle.controllers.isEmpty()) {
                body->addWidget(
                    buildState(QStringLiteral("还未创建过子账号"), QStringLiteral("立即创建"), [this] { create(); }));
                return;
            }
            showList = true;
        } else {
            // The flag is kept with the controller's request, so a rebuild caused by another
            // change does not toast the same failure again.
            if (!bundle.failureShown) {
                WindowMx::errorToast(bundle.lastResponse ? std::optional(bundle.lastResponse->code) : std::nullopt,
                                     QStringLiteral("获取子账号列表失败"),
                                     bundle.lastResponse ? std::optional(bundle.lastResponse->message) : std::nullopt);
                m_controller->setFailureShown();
            }
            if (!bundle.controllers.isEmpty()) {
                showList = true;
            } else {
                // The retry action captures guarded pointers and not the page, and does nothing
                // once the controller is gone.
                QPointer<AccountGetController> controller = m_controller;
                auto retry = [controller, login = m_login] {
                    if (controller)
                        controller->loadSubAccounts(login);
                };
                if (bundle.isOffline() || bundle.isTimeout()) {
                    body->addWidget(buildState(QStringLiteral("您的网络走丢了~"), QStringLiteral("点击重试"), retry));
                } else {
                    // A server message is preferred; without a response or with an empty message
                    // the fixed text is shown.
                    const QString message = bundle.lastResponse ? bundle.lastResponse->message : QString();
                    body->addWidget(
                        buildState(message.isEmpty() ? QStringLiteral("服务器异常，获取子账号列表失败～") : message,
                                   QStringLiteral("点击重试"), retry));
                }
                return;
            }
        }
    }
    if (!showList) {
        body->addStretch(1);
        return;
    }
    auto *scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    kit::ScrollIndicator::attach(scroll);
    auto *list = new QWidget();
    list->setObjectName(QStringLiteral("subAccountList"));
    list->setStyleSheet(QStringLiteral("#subAccountList{background:#F5F7F9;}"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    for (const auto &controller : bundle.controllers) {
        if (controller)
            rows->addWidget(buildRow(controller));
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    body->addWidget(scroll, 1);

    // Added to the body and not to the scroll area, so it stays in place while the rows scroll.
    auto *bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("createBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#createBar{background:#FFFFFF;}"));
    bar->setFixedHeight(100);
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(30, 10, 30, 10);
    barColumn->setSpacing(2);
    barColumn->addWidget(accentButton(
        QStringLiteral("createButton"), QStringLiteral("创建子账号"), QSize(0, 40), [this] { create(); }, bar));
    barColumn->addWidget(
        line(QStringLiteral("最多可创建5个子账号；子账号数据只有该子账号可以访问"), 11, "#999999", 315, bar));
    barColumn->addStretch(1);
    body->addWidget(bar);
}

// The stretches of 2 and 3 set the block above the middle: 500 spare pixels are split into 200
// above and 300 below.
QWidget *SubAccountListWidget::buildState(const QString &text, const QString &button, std::function<void()> onTap)
{
    auto *state = new QWidget(m_body);
    state->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(state);
    column->addStretch(2);
    auto *label = new QLabel(text, state);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(makeFont(14_sp));
    label->setStyleSheet(QStringLiteral("color:#999999;"));
    column->addWidget(label);
    column->addSpacing(16);
    // The button text decides the object name, so a retry caller that words it differently would
    // get emptyButton.
    const bool retry = button == QStringLiteral("点击重试");
    column->addWidget(accentButton(retry ? QStringLiteral("retryButton") : QStringLiteral("emptyButton"), button,
                                   QSize(90, 32), std::move(onTap), state),
                      0, Qt::AlignHCenter);
    column->addStretch(3);
    return state;
}

// The row is filled from a copy of the account taken now, and within the row only the title
// follows later changes. The tap captures that copy, so it does not need the controller.
QWidget *SubAccountListWidget::buildRow(AccountGetController *controller)
{
    const Account account = controller->current();
    auto *row = new TapBox(
        [account] {
            // Without a navigator the tap does nothing; an account without a unique tag is opened
            // with an empty tag.
            if (kit::Navigator *navigator = Global::navigatorKey().currentState())
                navigator->pushNamed(QStringLiteral("/account/manage?tag=") + account.uniqueTag().value_or(QString()));
        },
        nullptr);
    row->setObjectName(QStringLiteral("subAccountRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#subAccountRow{background:#FFFFFF;}"));
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(70_h);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(15_w, 0, 15_w, 0);
    layout->setSpacing(12);
    layout->addWidget(avatar(account.avatarURL(), 36, row));
    auto *middle = new QVBoxLayout();
    middle->setSpacing(3);
    middle->addStretch(1);
    QLabel *title = line(controller->nameValue().value_or(account.userName), 16, "#222222", 180, row);
    title->setObjectName(QStringLiteral("rowTitle"));
    middle->addWidget(title);
    QLabel *subtitle = line(account.accountName, 12, "#AFB3BF", 180, row);
    subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    middle->addWidget(subtitle);
    middle->addStretch(1);
    layout->addLayout(middle, 1);
    auto *trailing = new QVBoxLayout();
    trailing->addStretch(1);
    trailing->addWidget(chevron(row), 0, Qt::AlignRight);
    QLabel *date = line(account.created() + QStringLiteral(" 创建"), 12, "#AFB3BF", 100, row);
    date->setObjectName(QStringLiteral("rowDate"));
    trailing->addWidget(date, 0, Qt::AlignRight);
    trailing->addStretch(1);
    layout->addLayout(trailing);
    // A changed remark shows at once.
    connect(controller, &AccountGetController::changed, title, [title, controller] {
        // Repeats the name fallback and the width of 180 used when the title was built. The title
        // is the connection's context object, so the connection ends when rebuild() deletes the
        // row.
        title->setText(title->fontMetrics().elidedText(controller->nameValue().value_or(controller->current().userName),
                                                       Qt::ElideRight, 180));
    });
    return row;
}

// Serves both the empty state and the create bar. With four sub-accounts a fifth can still be
// created; with five the toast appears and the route is not opened.
void SubAccountListWidget::create()
{
    if (m_controller && m_controller->requestStatus().controllers.size() >= 5) {
        WindowMx::toast(QStringLiteral("最多只能创建5个子账号哦"));
        return;
    }
    if (kit::Navigator *navigator = Global::navigatorKey().currentState())
        navigator->pushNamed(QStringLiteral("/account/create"));
}
