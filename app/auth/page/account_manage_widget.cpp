/*
 * Builds the page of one account, the signed-in user's own or a sub-account seen by its main
 * account, from the controller its tag selects. Each change the controller reports throws the rows
 * away and builds them again, so the page keeps no account data itself. Whether the account is the
 * user's own, a sub-account or an old account decides which rows appear and which can be tapped.
 * Buying space and deleting an account run as coroutines that check after each wait what still
 * exists before they use it.
 */
#include "auth/page/account_manage_widget.h"

#include "auth/internal/page/sub_account_volume_modify_page.h"
#include "auth/internal/page/user_name_modify_widget.h"
#include "auth/page/account_avatar_modify_widget.h"
#include "auth/page/account_page_parts.h"
#include "auth/page/web_page_opener.h"

#include <account/account_get_service.h>
#include <account/auth_manager.h>
#include <login/feature/feature_manager.h>
#include <login/repository/auth_repository.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QVBoxLayout>

using namespace AccountPageParts;
using namespace WidgetStyle;

namespace {
// No tag and an empty tag both mean the main account. The result is nullptr when the service is
// not there, and callers must allow for that.
AccountGetController *controllerOf(const std::optional<QString> &tag)
{
    AccountGetService *service = AccountGetService::find();
    if (!service)
        return nullptr;
    return (!tag || tag->isEmpty()) ? service->mainController() : service->controller(*tag);
}

// Takes over the page: it has no parent, so without a navigator it has to be deleted here or it
// would leak.
void pushPage(QWidget *page, const QString &name)
{
    if (kit::Navigator *navigator = Global::navigatorKey().currentState())
        navigator->push(page, name);
    else
        delete page;
}
}  // namespace

AccountManageWidget::AccountManageWidget(std::optional<QString> tag, LoginState *login, QWidget *parent)
    : QWidget(parent), m_tag(std::move(tag)), m_login(login)
{
    setObjectName(QStringLiteral("accountManageWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#accountManageWidget{background:#F5F7F9;}"));
    m_controller = controllerOf(m_tag);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (m_controller) {
        // Connected before the two loads, so that a change they report straight away is not
        // missed.
        connect(m_controller, &AccountGetController::changed, this, &AccountManageWidget::rebuild);
        m_controller->loadUserVolumeInfo(m_login);
        m_controller->loadSubAccounts(m_login);
    }
    // Draws what is known now, and the bare bar when there is no controller; the loads fill in the
    // rest through changed().
    rebuild();
}

// Hides the fourth to seventh characters: "abcdefghijk" becomes "abc****hijk". Names under 11
// characters are shown whole, and in longer ones everything after the seventh stays visible.
QString AccountManageWidget::maskedAccountName(const QString &name)
{
    if (name.size() < 11)
        return name;
    return name.left(3) + QStringLiteral("****") + name.mid(7);
}

// Replaces the bar and all rows, so a pointer to a row must not be kept across a change. Deleting
// the widgets also takes them out of m_column, and the new ones are then added in order.
void AccountManageWidget::rebuild()
{
    delete m_appBar;
    delete m_body;
    m_appBar = nullptr;
    m_body = nullptr;
    // A stale or forged tag finds no controller: the page shows only its bar.
    const Account account = m_controller ? m_controller->current() : Account();
    m_appBar =
        buildCommonTextAppBar(account.isOldAccount ? QStringLiteral("账号管理") : QStringLiteral("个人信息"), {}, this);
    m_column->addWidget(m_appBar);
    m_body = new QWidget(this);
    auto *rows = new QVBoxLayout(m_body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_column->addWidget(m_body, 1);
    if (!m_controller) {
        rows->addStretch(1);
        return;
    }
    const bool self = m_controller->self();
    QPointer<AccountGetController> controller = m_controller;
    std::function<void()> openAvatar;
    // Only the user's own avatar opens the large view; for a sub-account the function stays empty.
    // The address is copied, so a tap does not depend on the controller.
    if (self)
        openAvatar = [url = account.avatarURL()] { openAvatarPage(url); };
    rows->addWidget(settingRow(QStringLiteral("avatarRow"), QStringLiteral("头像"),
                               avatar(account.avatarURL(), 36, nullptr), self, openAvatar, m_body));
    if (!self) {
        // The name page gets the tag, not the controller, and so looks up its account itself. An
        // account without a tag passes an empty text.
        const QString tag = account.uniqueTag().value_or(QString());
        rows->addWidget(settingRow(
            QStringLiteral("nameRow"), m_controller->nameTitle(),
            valueLabel(m_controller->nameValue().value_or(QString()), nullptr), true,
            [tag, login = m_login] {
                pushPage(new UserNameModifyWidget(QStringLiteral("备注名"), true, login, tag),
                         QStringLiteral("/account/name"));
            },
            m_body));
    }
    rows->addWidget(settingRow(QStringLiteral("accountRow"), QStringLiteral("账号"),
                               valueLabel(maskedAccountName(account.accountName), nullptr), false, {}, m_body));
    if (!self)
        rows->addWidget(settingRow(QStringLiteral("createdRow"), QStringLiteral("创建时间"),
                                   valueLabel(account.createdComplex(), nullptr), false, {}, m_body));
    // For the own account the arrow means space can be bought: never for a sub-account, and for a
    // main account only while the feature is on. No title is given, so capacityRow() picks it.
    if (self)
        rows->addWidget(
            capacityRow(account.isSub ? false : FeatureManager::expandVolumeIsEnable(m_login), std::nullopt));
    else
        rows->addWidget(capacityRow(true, QStringLiteral("我的空间")));
    // All four must hold: the user's own record, an old account, not a sub-account, and the
    // feature on.
    if (self && account.isOldAccount && !account.isSub && FeatureManager::accountManageIsEnable()) {
        rows->addSpacing(10);
        const int count = int(m_controller->requestStatus().controllers.size());
        rows->addWidget(settingRow(
            QStringLiteral("subManageRow"), QStringLiteral("子账号管理"), valueLabel(QString::number(count), nullptr),
            true,
            [] {
                // deleteAccount() returns to this route by the same name, so the two texts have to
                // stay equal.
                if (kit::Navigator *navigator = Global::navigatorKey().currentState())
                    navigator->pushNamed(QStringLiteral("/account/subList"));
            },
            m_body));
    }
    // Only a main account deletes its sub-accounts; a signed-in sub-account never deletes itself.
    if (account.isSub && !self) {
        rows->addSpacing(10);
        // The row itself is built without title or value; this centred red label is laid into it
        // instead.
        auto *remove = new QLabel(QStringLiteral("注销此账号"), m_body);
        auto *bar = settingRow(
            QStringLiteral("deleteRow"), QString(), nullptr, false, [this] { m_work.start(deleteAccount()); }, m_body);
        remove->setObjectName(QStringLiteral("deleteRowText"));
        remove->setFont(makeFont(16_sp));
        remove->setStyleSheet(QStringLiteral("color:#F44336;"));
        remove->setAlignment(Qt::AlignCenter);
        // Lets the tap through to the row beneath, which carries the action; otherwise the label
        // would swallow it.
        remove->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *overlay = new QVBoxLayout();
        overlay->addWidget(remove);
        // Relies on settingRow() giving its row a QHBoxLayout. The large stretch lets the label
        // take the width, so that its text appears centred.
        static_cast<QHBoxLayout *>(bar->layout())->insertLayout(1, overlay, 10);
        rows->addWidget(bar);
    }
    rows->addStretch(1);
}

// Needs a controller; rebuild() calls it only after checking for one. There are three cases: a
// sub-account seen by its main account, the user's own account without the old-account flag, and
// the user's own old account.
QWidget *AccountManageWidget::capacityRow(bool arrow, const std::optional<QString> &title)
{
    const Account account = m_controller->current();
    const QString value = m_controller->volumeInfo().toFormatText();
    const bool self = m_controller->self();
    // A sub-account seen by its main account opens its quota page; its record never carries the
    // old-account flag, so it gets the tappable row whatever the flag says.
    if (!self) {
        const QString tag = account.uniqueTag().value_or(QString());
        return settingRow(
            QStringLiteral("capacityRow"), title.value_or(QStringLiteral("我的空间")), valueLabel(value, nullptr), true,
            [tag, login = m_login] {
                pushPage(new SubAccountVolumeModifyPage(tag, login), QStringLiteral("/account/volume"));
            },
            m_body);
    }
    // Arrow and title are ignored here: the row only shows the volume.
    if (!account.isOldAccount)
        return settingRow(QStringLiteral("capacityRow"), QStringLiteral("我的空间"), valueLabel(value, nullptr), false,
                          {}, m_body);
    const QString shownTitle =
        title.value_or(account.isSub ? QStringLiteral("配置容量及使用") : QStringLiteral("存储空间"));
    // Example: an old main account with the feature on gets "存储空间", an arrow and the purchase
    // page. An old sub-account gets "配置容量及使用" with neither arrow nor tap.
    std::function<void()> onTap;
    if (arrow && !account.isSub) {
        QPointer<AccountManageWidget> self(this);
        onTap = [self] {
            if (self)
                self->m_work.start(self->openExpandVolume());
        };
    }
    return settingRow(QStringLiteral("capacityRow"), shownTitle, valueLabel(value, nullptr), arrow, onTap, m_body);
}

QCoro::Task<void> AccountManageWidget::openExpandVolume()
{
    QPointer<AccountManageWidget> self(this);
    QPointer<AccountGetController> controller = m_controller;
    const std::optional<UserInfo> user = m_login ? m_login->userInfo() : std::nullopt;
    // Without a signed-in user the address is built from no account; if none or an empty one comes
    // back, nothing opens.
    const std::optional<QString> url = buildExpandCapacityURL(user ? user->account : std::nullopt);
    if (!url || url->isEmpty())
        co_return;
    accountPrint(QStringLiteral("expand volume requested"));
    co_await WebPageOpener::open(this, *url, QString());
    // A purchase shows at once: the volume is read again when the page closes.
    if (self && controller)
        controller->loadUserVolumeInfo(m_login);
}

QCoro::Task<void> AccountManageWidget::deleteAccount()
{
    QPointer<AccountManageWidget> self(this);
    QPointer<DialogRoute> route =
        DialogRoute::open(new CommonPromptWidget(QStringLiteral("提示"),
                                                 QStringLiteral("注销账号后，将清除该账号下的存储数据，确认注销吗？"),
                                                 QStringLiteral("注销"), QStringLiteral("暂不注销")),
                          DialogRoute::Options{});
    if (!route)
        co_return;
    const QVariant answer = co_await route->result();
    // The prompt may have been open for long, so everything is checked anew: page and controller
    // still there, the account not the user's own, and a clear yes. Closing the prompt in another
    // way deletes nothing.
    if (!self || !m_controller || m_controller->self() || !(answer.typeId() == QMetaType::Bool && answer.toBool()))
        co_return;
    // A copy, because page and controller may be gone when the answer arrives, while the main
    // controller still needs the record.
    const Account account = m_controller->current();
    WindowMx::showLoading();
    const HttpResponse result = co_await AuthManager::deleteSubAccount(m_login, account.mobile);
    // Comes before any check of the page: the loading layer must go away even if the page has
    // closed meanwhile.
    WindowMx::hideLoading();
    if (result.isSuccess()) {
        WindowMx::toast(QStringLiteral("注销成功"));
        // May close this very page, so the lines after it use only local values until self is
        // checked again.
        if (kit::Navigator *navigator = Global::navigatorKey().currentState())
            navigator->popUntil(QStringLiteral("/account/subList"));
        // Takes the account out of the main controller as well, so that its list no longer holds
        // the deleted one.
        if (AccountGetController *main = findMainAccount())
            main->removeSubAccount(account);
    } else {
        WindowMx::errorToast(result.code, QStringLiteral("注销失败"), result.message);
    }
    // Reports success and failure alike through the code, but only while the page still exists.
    if (self)
        emit self->deleteFinished(result.code);
}
