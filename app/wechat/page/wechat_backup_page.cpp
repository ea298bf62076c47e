/*
 * Builds one of two page bodies under a shared title bar, chosen once by useMiniProgram. The
 * mini-program body is static, with a button that starts openMiniProgram. The other body creates
 * the view model, which drives both the status panel and the switch rows: row callbacks write to
 * the model, its changed signal comes back to renderRows, and the rows are made anew from the
 * model's state. The first load starts after both are connected.
 */
#include "wechat/page/wechat_backup_page.h"

#include "wechat/internal/widget/wechat_backup_list_item_widget.h"
#include "wechat/internal/widget/wechat_backup_status_widget.h"
#include <core/config/config.h>
#include <kit/screen_util.h>
#include <list_kit/navigation.h>
#include <login/repository/login_state.h>
#include <wechat_data/entity/wechat_backup_path_info.h>
#include <wechat_data/manager/wechat_backup_manager.h>
#include <wechat_data/view_model/wechat_backup_view_model.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/loading/common_toast.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
const QString kWechatBackupDescription = QStringLiteral("自动备份微信聊天中的图片、视频、文档和其他文件");
}

WechatBackupPage::WechatBackupPage(LoginState *login, WechatBackupManager *manager, bool useMiniProgram,
                                   QWidget *parent)
    : QWidget(parent), m_login(login), m_useMiniProgram(useMiniProgram), m_manager(manager)
{
    setObjectName(QStringLiteral("wechatBackupPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#wechatBackupPage{background:#F5F7F9;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("微信备份"), {}, this));
    // The view model and the rows are set up in the second branch alone, so the mini-program body
    // has nothing to re-render.
    if (useMiniProgram)
        buildMiniProgram(column);
    else
        buildLocalControls(column);
}

void WechatBackupPage::buildMiniProgram(QVBoxLayout *column)
{
    auto *body = new QWidget(this);
    auto *centre = new QVBoxLayout(body);
    centre->setContentsMargins(0, 90, 0, 0);
    centre->setSpacing(0);
    auto *logo = new QLabel(body);
    logo->setObjectName(QStringLiteral("wechatBackupLogo"));
    logo->setFixedSize(80_w, 80_w);
    logo->setPixmap(PackageAssetImage(QStringLiteral("assets/images/wechat_backup/ic_wechat_backup_wxlogo.png"))
                        .pixmap(QSize(80_w, 80_w), Qt::IgnoreAspectRatio));
    centre->addWidget(logo, 0, Qt::AlignHCenter);
    centre->addSpacing(20_w);
    auto *line = new QLabel(
        QStringLiteral("点击\"前往备份\"将打开微信") + Config::productName() + QStringLiteral("小程序"), body);
    line->setObjectName(QStringLiteral("wechatBackupLine"));
    line->setFixedHeight(17_w);
    line->setFont(makeFont(12_sp));
    line->setStyleSheet(QStringLiteral("color:#8B909F;"));
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    centre->addWidget(line);
    centre->addSpacing(20_w);
    auto *button = new QPushButton(QStringLiteral("前往备份"), body);
    button->setObjectName(QStringLiteral("wechatBackupGo"));
    button->setFixedSize(315_w, 48_w);
    button->setFont(makeFont(16_sp, 600));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:#3DAE36;color:#FFFFFF;border:none;border-radius:%1px;}").arg(10_w));
    connect(button, &QPushButton::clicked, this, &WechatBackupPage::openMiniProgram);
    centre->addWidget(button, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    column->addWidget(body, 1);
}

// Shows the loading overlay while the manager works, and dismisses it before any failure toast.
// The continuation uses static calls and captures nothing of the page, so it does not need the
// page to be still open. Without a manager a click does nothing.
void WechatBackupPage::openMiniProgram()
{
    if (!m_manager)
        return;
    CustomLoading::show();
    unownedStart(m_manager->openWXMiniProgram().then([](bool opened) {
        CustomLoading::dismiss();
        if (!opened)
            CommonToast::show(QStringLiteral("打开小程序失败"));
    }));
}

void WechatBackupPage::buildLocalControls(QVBoxLayout *column)
{
    m_model = new WechatBackupViewModel(m_manager, this);
    connect(m_model, &WechatBackupViewModel::messageRequested, this,
            [](const QString &message) { CommonToast::show(message); });
    connect(m_model, &WechatBackupViewModel::changed, this, &WechatBackupPage::renderRows);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("wechatBackupList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // Created without a parent because scroll->setWidget takes ownership further down.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("wechatBackupContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#wechatBackupContent{background:#F5F7F9;}"));
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    list->addWidget(new WechatBackupStatusWidget(m_model, content));
    list->addSpacing(10_w);
    m_rows = new QWidget(content);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    list->addWidget(m_rows);
    list->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    // The rows are drawn once from the model's starting state, so the list is not bare while
    // loadData runs; the connection above redraws them when the model reports a change.
    renderRows();

    m_work.start(m_model->loadData());
}

// Replaces the whole row list and runs again for each changed signal, so a row's own state does
// not outlast the next call. With automatic backup off one row results; with it on there are
// three.
void WechatBackupPage::renderRows()
{
    if (!m_model || !m_rowsLayout)
        return;
    // takeAt hands over the item but leaves the widget with its parent, so the two are released
    // separately; the spacer item has no widget. The rows go through deleteLater because a row's
    // own onSwitch may be what led here, by way of the model.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QPointer<WechatBackupViewModel> model = m_model;
    const bool on = m_model->autoBackupSwitchOn();
    WechatBackupListItemWidget::Options autoBackup;
    autoBackup.title = QStringLiteral("微信文件自动备份");
    // The description moves with the state: under this row while automatic backup is off, under
    // the non-WiFi row once it is on, so it appears once.
    autoBackup.subtitle = on ? std::nullopt : std::optional<QString>(kWechatBackupDescription);
    autoBackup.switchOn = on;
    // The callback hands the model the requested value; what the next set of rows shows is read
    // back from autoBackupSwitchOn.
    autoBackup.onSwitch = [model](bool value) {
        if (model)
            model->autoBackupDidSwitch(value);
    };
    auto *autoRow = new WechatBackupListItemWidget(autoBackup, m_rows);
    autoRow->setObjectName(QStringLiteral("wechatBackupAutoRow"));
    m_rowsLayout->addWidget(autoRow);
    if (!on)
        return;
    WechatBackupListItemWidget::Options mobile;
    mobile.title = QStringLiteral("允许非WiFi环境自动备份");
    mobile.subtitle = kWechatBackupDescription;
    mobile.switchOn = m_model->allowBackupWithoutWifiSwitchOn();
    mobile.onSwitch = [model](bool value) {
        if (model)
            model->allowBackupWithoutWiFiDidSwitch(value);
    };
    auto *mobileRow = new WechatBackupListItemWidget(mobile, m_rows);
    mobileRow->setObjectName(QStringLiteral("wechatBackupMobileRow"));
    m_rowsLayout->addWidget(mobileRow);
    m_rowsLayout->addSpacing(20_w);
    WechatBackupListItemWidget::Options folder;
    folder.title = QStringLiteral("查看微信备份文件");
    folder.subtitle = QStringLiteral("来自：手机备份>微信备份>图片/视频/文档/其他；");
    folder.showArrow = true;
    // Capturing this holds because the row is a descendant of the page. The directory is asked for
    // at tap time, not when the row is built.
    folder.onTap = [this] {
        DirectDirOptions options;
        options.path = WechatBackupPathInfo::wechatBackupDir();
        m_work.start(push2DirectDIR(m_login, options));
    };
    auto *folderRow = new WechatBackupListItemWidget(folder, m_rows);
    folderRow->setObjectName(QStringLiteral("wechatBackupFolderRow"));
    m_rowsLayout->addWidget(folderRow);
}
