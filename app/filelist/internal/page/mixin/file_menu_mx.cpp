/*
 * Builds the title-bar shortcuts and the more menu, and turns choices into view-model calls or
 * host callbacks. A shortcut has the view model dismiss its guide and then calls the host. The
 * more menu runs as a dialog route: an entry pops the route with its action number, the closed
 * signal carries that number to onSelected, and menuChosen is emitted once it has been handled.
 * The host's callbacks are optional and are tested before use.
 */
#include "filelist/internal/page/mixin/file_menu_mx.h"

#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>

#include <core/logger/log.h>
#include <login/feature/feature_manager.h>
#include <login/repository/area_lbs_manager.h>
#include <widget/dialog/dialog_route.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr quint32 kEnabledColor = 0xFF222222;
constexpr quint32 kDisabledColor = 0xFFAFB3BF;
// #109DFF at 8 %.
constexpr quint32 kCurrentSort = 0x14109DFF;

// Shared by the copy-records target and the transfer shortcut, so both follow the same condition:
// the feature is on and the area test is negative.
bool cloudReviewOffered()
{
    return FeatureManager::isCloudReviewEnable() && !AreaLbsManager::instance().isChongqing();
}

// A clickable box; the more menu's entries and the shortcuts.
class Tappable : public QWidget
{
public:
    std::function<void()> onTap;
    bool enabled = true;

protected:
    // The tap counts on release and only while the pointer is still inside, so dragging off
    // cancels it. A disabled box accepts the event too; ignored, it would travel on to the parent
    // widget.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (enabled && onTap && rect().contains(event->position().toPoint()))
            onTap();
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// Fills the window; a press outside the menu closes it without a choice.
class MenuHolder : public QWidget
{
public:
    QWidget *menu = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The menu is a direct child of the holder, so its geometry and the event position share
        // the same coordinates. Popping without a value is what marks the close as no choice.
        if (menu && !menu->geometry().contains(event->position().toPoint())) {
            if (DialogRoute *route = DialogRoute::of(this))
                route->pop();
        }
        event->accept();
    }
};

}  // namespace

FileMenuMx::FileMenuMx(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

FileMenuMx::CopyRecords FileMenuMx::copyRecordsTarget()
{
    // The order matters: when both features are on, camera recordings win over the cloud disk.
    if (cloudReviewOffered())
        return CopyRecords::cameraRecordings;
    if (FeatureManager::fileCloneIsEnable())
        return CopyRecords::cloudDisk;
    return CopyRecords::none;
}

QWidget *FileMenuMx::shortcut(const QString &asset, const QString &name, std::function<void()> onTap)
{
    // The box has no parent yet; the caller must place it under a widget that will own it.
    auto *box = new Tappable;
    box->setObjectName(name);
    box->onTap = std::move(onTap);
    box->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 15_w, 0);
    row->setSpacing(0);
    auto *icon = new QLabel;
    icon->setFixedSize(30_w, 30_w);
    icon->setPixmap(PackageAssetImage(asset).pixmap(QSize(30_w, 30_w)));
    row->addWidget(icon);
    return box;
}

QList<QWidget *> FileMenuMx::buildTransferMenu()
{
    const CopyRecords target = copyRecordsTarget();
    if (target == CopyRecords::none)
        return {};
    QPointer<FileMenuMx> self(this);
    // The target is fixed when the shortcut is built, so a later feature change shows only after a
    // rebuild. self is checked at the tap and again in the callback, because this object may be
    // destroyed while the guide is being dismissed.
    return {shortcut(QStringLiteral("assets/images/file/ic_file_clone.png"), QStringLiteral("copyRecordsMenu"),
                     [self, target] {
                         if (!self || !self->m_host.vmodel)
                             return;
                         self->m_host.vmodel->work().start(self->m_host.vmodel->tryDismissSmartGuide(), [self, target] {
                             if (self && self->m_host.openCopyRecords)
                                 self->m_host.openCopyRecords(target);
                         });
                     })};
}

QList<QWidget *> FileMenuMx::buildFileTransportMenu()
{
    // Without a view model the folder test is skipped and the shortcut is still built, but tapping
    // it does nothing.
    if (cloudReviewOffered() && m_host.vmodel && isUnderReviewDIR(m_host.vmodel->directory()))
        return {};
    QPointer<FileMenuMx> self(this);
    return {
        shortcut(QStringLiteral("assets/images/file/ic_file_transport.png"), QStringLiteral("transportMenu"), [self] {
            if (!self || !self->m_host.vmodel)
                return;
            self->m_host.vmodel->work().start(self->m_host.vmodel->tryDismissSmartGuide(), [self] {
                if (self && self->m_host.pushNamed)
                    self->m_host.pushNamed(QStringLiteral("/transfer"));
            });
        })};
}

// Lays the menu out inside a holder as large as the window and opens the holder as a dialog route.
// The choice comes later through the route's closed signal; the return value is null when no route
// could be opened.
DialogRoute *FileMenuMx::handleMenuMoreClick()
{
    using namespace WidgetStyle;
    QWidget *window = m_host.window ? m_host.window() : nullptr;
    auto *holder = new MenuHolder;
    holder->setObjectName(QStringLiteral("moreMenuHolder"));
    if (window)
        holder->setFixedSize(window->size());
    auto *menu = new QWidget(holder);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setAttribute(Qt::WA_StyledBackground);
    menu->setStyleSheet(QStringLiteral("#moreMenu{background:white;border-radius:%1px;}").arg(4_r));
    auto *shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setColor(QColor(128, 128, 128, 51));
    shadow->setOffset(0, 10_h);
    shadow->setBlurRadius(20_r);
    menu->setGraphicsEffect(shadow);
    holder->menu = menu;
    auto *column = new QVBoxLayout(menu);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const SortType sort = m_host.vmodel ? m_host.vmodel->sortType() : SortType::time;
    const bool moving = m_host.vmodel && m_host.vmodel->isMoving();
    const QList<MenuChoiceItem> items = menuItems();
    // Entries reach their route through the holder, and the guard turns a tap into a no-op once
    // the holder is gone.
    QPointer<MenuHolder> guard(holder);
    for (int i = 0; i < items.size(); ++i) {
        const MenuChoiceItem &item = items.at(i);
        const bool last = i == items.size() - 1;
        // A running move disables only the select-file entry; the other entries stay usable.
        const bool enabled = item.actionId != MenuChoiceItem::kSelectFile || !moving;
        auto *entry = new Tappable;
        entry->setObjectName(QStringLiteral("menuItem%1").arg(item.actionId));
        entry->setAttribute(Qt::WA_StyledBackground);
        entry->enabled = enabled;
        // A child's background is not clipped by the menu's rounded corners, so the first entry
        // rounds its own top and the last its own bottom. A single entry would round all four.
        const QString radius =
            QStringLiteral("border-top-left-radius:%1px;border-top-right-radius:%1px;").arg(i == 0 ? 4_r : 0) +
            QStringLiteral("border-bottom-left-radius:%1px;border-bottom-right-radius:%1px;").arg(last ? 4_r : 0);
        entry->setStyleSheet(
            QStringLiteral("#%1{background:%2;%3}")
                .arg(entry->objectName(), css(item.matchSortType(sort) ? kCurrentSort : 0xFFFFFFFF), radius));
        entry->setFixedHeight(50_h);
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(15_w, 0, 10_w, 0);
        row->setSpacing(10_w);
        const quint32 color = enabled ? kEnabledColor : kDisabledColor;
        auto *icon = new QLabel;
        QPixmap pixmap = PackageAssetImage(item.iconPath).pixmap(QSize(18_w, 18_w));
        // SourceIn keeps the icon's alpha and replaces its colour, which greys the shape alone. A
        // null pixmap is skipped because a painter cannot draw on it.
        if (!enabled && !pixmap.isNull()) {
            QPainter tint(&pixmap);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixmap.rect(), argb(color));
        }
        icon->setPixmap(pixmap);
        icon->setFixedSize(18_w, 18_w);
        row->addWidget(icon);
        auto *title = new QLabel(item.title);
        TextStyle{16, 400, color}.apply(title);
        row->addWidget(title, 1);
        const int value = item.actionId;
        entry->onTap = [guard, value] {
            if (guard)
                if (DialogRoute *route = DialogRoute::of(guard))
                    route->pop(value);
        };
        column->addWidget(entry);
        if (!last) {
            auto *divider = new QWidget;
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background:#EEEEEE;"));
            column->addWidget(divider);
        }
    }
    menu->setFixedWidth(145_w);
    // Needs the fixed width and all entries in place: three items give a height of three 50_h rows
    // plus two one-pixel dividers.
    menu->adjustSize();
    menu->move(218_w, fileLayoutSizes().toolbarHeight);

    DialogRoute::Options options;
    options.barrierColor = 0x00000000;
    options.barrierDismissible = true;
    options.durationMs = 150;
    DialogRoute *route = DialogRoute::open(holder, options, window);
    if (!route)
        return nullptr;
    QPointer<FileMenuMx> self(this);
    connect(route, &DialogRoute::closed, this, [self](const QVariant &value) {
        Log::shared().info(QStringLiteral("fileOp"),
                           QStringLiteral("select menu-item is ") +
                               (value.isValid() ? QString::number(value.toInt()) : QStringLiteral("null")) +
                               QStringLiteral(" ~"));
        // An invalid value means the menu was closed without a choice, so it is logged as null and
        // goes no further.
        if (self && value.isValid())
            self->onSelected(value.toInt());
    });
    return route;
}

// menuChosen follows every value, even an unknown one or a select request in an empty folder. Only
// a missing view model ends the call before the signal.
void FileMenuMx::onSelected(int value)
{
    FileListVModel *vmodel = m_host.vmodel;
    if (!vmodel)
        return;
    switch (value) {
        case MenuChoiceItem::kSelectFile:
            // An empty folder has nothing to select, so the mode stays off. Otherwise the row
            // animation starts before the mode is switched, the same order a long press uses.
            if (vmodel->count() > 0) {
                if (m_host.startAnimate)
                    m_host.startAnimate();
                setSelectMode();
            }
            break;
        case MenuChoiceItem::kSortByName:
            vmodel->setSortType(SortType::name);
            break;
        case MenuChoiceItem::kSortByTime:
            vmodel->setSortType(SortType::time);
            break;
        case MenuChoiceItem::kSortBySize:
            vmodel->setSortType(SortType::size);
            break;
        // This and the next two choices go wholly to the host; with the callback unset they change
        // nothing here.
        case 5:
            if (m_host.logout)
                m_host.logout();
            break;
        case 6:
            if (m_host.openSettings)
                m_host.openSettings();
            break;
        case 8:
            if (m_host.openCloudPrint)
                m_host.openCloudPrint();
            break;
        default:
            break;
    }
    emit menuChosen(value);
}

// Starts no animation itself, so the caller has to do that. The level count rises only after the
// view model has been switched.
void FileMenuMx::setSelectMode()
{
    if (!m_host.vmodel)
        return;
    m_host.vmodel->setSelectMode(true);
    if (m_host.increase)
        m_host.increase();
}
