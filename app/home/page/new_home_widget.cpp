/*
 * Builds the home page by hand: a scrolled column holds the top bar and the cards, while the
 * capsule and the round add button sit on the page itself and do not scroll. Data flows one way:
 * the controllers signal a change, refresh() copies their state into the widgets, and relayout()
 * computes the rectangles from the top down. Taps go the other way, to a named route, to a
 * callback in m_links, or to a coroutine started through m_work. Coroutines and stored callbacks
 * may end after the page is gone, so many of them hold a QPointer to it and test it after each
 * wait. The constructor's order matters: controllers, guide and tile list first, then the widgets,
 * then the listeners, and the controllers' onInit() calls near the end.
 */
#include "home/page/new_home_widget.h"

#include <core/generated/l10n.h>
#include <home_data/controller/album_sign_in_job.h>
#include <home_data/controller/feature_guide_layout.h>
#include <home_data/controller/new_home_controller.h>
#include <home_data/controller/transport_progress_controller.h>
#include <home_data/entity/h_print.h>
#include "home/internal/page/app_feature_grid.h"
#include "home/internal/page/app_features_guide.h"
#include "home/internal/page/feature_guide_overlay.h"
#include "home/internal/page/home_top_bar.h"
#include "home/internal/widget/auto_cycle_notice_widget.h"
#include "home/internal/widget/auto_cycle_transfer_widget.h"
#include "home/internal/widget/home_banner_carousel.h"
#include "home/internal/widget/box_shadow.h"
#include "home/internal/widget/home_card_widget.h"

#include <account/account_get_service.h>
#include <bridge/nas_event_plugin.h>
#include <core/file_types/file_types.h>
#include <core/logger/log.h>
#include <core/pelvarin/pelvarin_manager.h>
#include <list_kit/file_transfers.h>
#include <list_kit/navigation.h>
#include <list_kit/page_mixins.h>
#include <login/feature/feature_manager.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>
#include <protocol/entity/file_select_bundle.h>
#include <protocol/file_list_const/file_list_const.h>
#include <session/session.h>
#include <upload/uploader_impl.h>
#include <widget/button/tap_area.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/slide_up_panel_holder.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/icon_tab_item.h>
#include <widget/permission/permission_proxy.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/media_query.h>
#include <kit/navigator.h>
#include <kit/ready_task.h>
#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

using namespace WidgetStyle;

namespace {

// Looked up again at each use instead of being stored, and the callers here test the result for
// null before pushing a route.
kit::Navigator *navigator()
{
    return Global::currentState();
}

// The label ignores the mouse, so a click on the picture reaches the TapArea it lies on. Without
// that attribute the picture would cover its button.
QLabel *picture(const QString &asset, QSize size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(PackageAssetImage(asset).pixmap(size));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// An entrance: the icon over the title, at most 70 (w) wide.
QWidget *entranceItem(const QString &name, const QString &icon, const QString &title, std::function<void()> tap,
                      QWidget *parent)
{
    auto *item = new TapArea(parent);
    item->setObjectName(name);
    item->onTap = std::move(tap);
    item->setCursor(Qt::PointingHandCursor);
    item->setMaximumWidth(70_w);
    auto *column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the icon and
    // title together in the vertical middle.
    column->addStretch(1);
    column->addWidget(picture(icon, QSize(60_w, 60_w), item), 0, Qt::AlignHCenter);
    auto *label = new QLabel(title, item);
    // The title's object name is derived from the item's, for example "homeFileEntry" gives
    // "homeFileEntryTitle".
    label->setObjectName(name + QStringLiteral("Title"));
    label->setFont(makeFont(15_sp, 500));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF222222)));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return item;
}

// Gives the tile's place in page coordinates, or nothing when the tile or viewport is missing or
// the tile is scrolled fully out of view. A viewport covering rows 0 to 599 and a tile starting at
// row 650 do not intersect, so the answer is nullopt. A tile that is only partly visible is
// returned at its full size, not clipped.
std::optional<RenderBoxLayoutAttrs> attrsOf(QWidget *tile, QWidget *page, QWidget *viewport)
{
    if (!tile || !viewport)
        return std::nullopt;
    // mapTo() needs the page to be an ancestor of the tile, and of the viewport below. Mapping
    // both into the page puts them in one coordinate system, whatever the scroll position is.
    const QRect inPage(tile->mapTo(page, QPoint(0, 0)), tile->size());
    const QRect shown(viewport->mapTo(page, QPoint(0, 0)), viewport->size());
    if (!shown.intersects(inPage))
        return std::nullopt;
    return RenderBoxLayoutAttrs{inPage.topLeft(), inPage.size()};
}

}  // namespace

// m_login is read from m_links because the links parameter has already been moved from. Members
// are initialized in the order of their declaration, so m_links has to stay declared before
// m_login.
NewHomeWidget::NewHomeWidget(Links links, Timing timing, QWidget *parent)
    : QWidget(parent), m_links(std::move(links)), m_login(m_links.login), m_topGap(16_h), m_capsuleHeight(32_w)
{
    setObjectName(QStringLiteral("newHomeWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#newHomeWidget{background:%1;}").arg(css(0xFFF5F7F9)));
    m_homeController = new NewHomeController(m_links.login, this);
    Session *session = m_links.session;
    // A page without a session hands null transfer lists to this controller, and m_uploader is
    // then not set here either, which is why handleAppClose() tests it.
    m_transport = new TransportProgressController(session ? &session->downloads() : nullptr,
                                                  session ? &session->uploads() : nullptr, this);
    if (session)
        m_uploader = &session->uploader();

    // The guide reaches the page only through these callbacks. The targets read m_grid and
    // m_scroll when called, not now, because buildContent() creates both later; until then the
    // null tests make attrsOf() answer with nothing.
    AppFeaturesGuide::Host host;
    host.topTarget = [this] {
        return attrsOf(m_grid ? m_grid->tile(AppFeatureItem::MyPicture) : nullptr, this,
                       m_scroll ? m_scroll->viewport() : nullptr);
    };
    host.bottomTarget = [this] {
        return attrsOf(m_grid ? m_grid->tile(AppFeatureItem::AIShade) : nullptr, this,
                       m_scroll ? m_scroll->viewport() : nullptr);
    };
    host.canSample = [this] { return isVisible() && !window()->isHidden(); };
    host.show = [this](std::optional<RenderBoxLayoutAttrs> top, std::optional<RenderBoxLayoutAttrs> bottom) {
        // Sizes are scaled here, so the layout computation gets plain pixel values that match the
        // current screen.
        FeatureGuideLayout::Units units{5_w, 2_h, 11_w, 254_w, 23_h};
        // Either target may be absent. When no layout can be made from what is there, no overlay
        // is created and an existing one is left as it is.
        const std::optional<FeatureGuideLayout> layout = FeatureGuideLayout::compute(top, bottom, width(), units);
        if (!layout)
            return;
        // The callbacks below are copied into the overlay and its tiles, so they hold a guarded
        // pointer instead of the raw page pointer.
        QPointer<NewHomeWidget> self(this);
        const auto acknowledge = [self] {
            if (self)
                self->m_work.start(self->m_guide->setHasShowFeature());
        };
        // The overlay draws its own copies of the two feature tiles with the grid's builder, so
        // they look the same. Their tap differs: it records that the guide has been seen and does
        // not open the feature.
        const FeatureGuideOverlay::TileBuilder tile = [acknowledge](AppFeatureItem item, QWidget *parent) {
            return AppFeatureGrid::buildAppItem(
                item, [acknowledge](AppFeatureItem) { acknowledge(); }, parent);
        };
        // An earlier overlay is removed first, so at most one lies on the page. Deleting null is
        // harmless in C++, which covers the first call.
        delete m_overlay;
        m_overlay = new FeatureGuideOverlay(*layout, tile, acknowledge, this);
        m_overlay->setGeometry(rect());
        m_overlay->show();
        m_overlay->raise();
    };
    // The overlay disappears at once, but its deletion waits for the event loop, so a tap handler
    // running inside one of its own tiles can still return normally.
    host.hide = [this] {
        if (m_overlay) {
            m_overlay->hide();
            m_overlay->deleteLater();
        }
    };
    m_guide = new AppFeaturesGuide(host, timing.guideSample, this);

    // The guide starts, then the tiles are filled; the guide reads them once the page is built.
    AccountGetController *account = findMainAccount();
    // With no main account the user counts as not old, and the list of visible items is chosen on
    // that basis.
    const bool isOld = account && account->current().isOldAccount;
    // The list is computed once and used twice: the guide decides from it whether to show, and
    // buildContent() fills the grid from it. Both therefore work on the same set of items.
    m_appItems = AppFeatureItems::visibleItems(FeatureManager::featureList(), isOld,
                                               FeatureManager::isSmartAlbumIsEnable(m_login));
    m_work.start(m_guide->tryShowNewFeatureGuide(m_appItems));

    buildContent();

    // The page's listeners come first, then the controller starts its loads.
    m_unsubscribeError = m_homeController->addResponseErrorSubscriber([](const HomeResponseError &error) {
        WindowMx::errorToast(error.code, QStringLiteral("服务器异常，请稍后再试"), error.message);
    });
    // The upload callback is stored outside the page's widget tree, so it tests this pointer
    // before touching the page.
    QPointer<NewHomeWidget> self(this);
    // The first callback answers true for every notification; the second logs each one and starts
    // a new volume fetch, since a finished upload changes the used space. The ready task tells the
    // caller that handling is done without waiting for that fetch.
    m_uploadWrap = std::make_unique<UploadFlowControllerWrap>(
        session ? &session->uploads() : nullptr, [](const UploadFinishNotification &) { return true; },
        [self](UploadFinishNotification notification) {
            Log::shared().info(QStringLiteral("streamFlow"),
                               QStringLiteral("receive downstream data on new_home of: ") + notification.toString());
            if (self)
                self->doRefreshVolumeInfo();
            return kit::readyTask(true);
        });
    m_uploadWrap->start();
    connect(m_homeController, &NewHomeController::updated, this, &NewHomeWidget::refresh);
    // A change in the transfers moves cards but leaves the account, notices and banners alone, so
    // relayout() is enough and refresh() is not needed. The property marks that the transfer
    // controller has reported at least once.
    connect(m_transport, &TransportProgressController::updated, this, [this] {
        setProperty("transferCounted", true);
        relayout();
    });
    connect(m_transport, &TransportProgressController::slotChanged, this, &NewHomeWidget::relayout);
    m_homeController->onInit();
    m_transport->onInit(timing.transferRefresh);
    // Fills and places the widgets from whatever the controllers hold now, so the first picture
    // does not depend on a signal arriving.
    refresh();
}

// Incoming callbacks are cut off before the controllers are closed, so no error or upload notice
// is handled in between. The controllers are children of the page, and Qt deletes children only in
// the base class destructor, so both pointers are still valid here.
NewHomeWidget::~NewHomeWidget()
{
    if (m_unsubscribeError)
        m_unsubscribeError();
    if (m_uploadWrap)
        m_uploadWrap->cancel();
    m_transport->onClose();
    m_homeController->onClose();
}

// Photo, video and file are in every result, so the list is never empty, which showFileOpDialog()
// relies on when it divides by the column count. The fourth entry needs both the "cloud_review"
// feature and an area other than Chongqing: with both there are four entries, otherwise three.
QList<BottomAction> NewHomeWidget::sheetActions()
{
    QList<BottomAction> list{BottomAction::photo, BottomAction::video, BottomAction::file};
    if (FeatureManager::featureList().contains(QStringLiteral("cloud_review")) &&
        !AreaLbsManager::instance().isChongqing())
        list << BottomAction::halvoKeep;
    return list;
}

// Gives the toast text for a tap on a suspended account: one wording for the transfer of cloud
// recordings, another for the uploads.
QString NewHomeWidget::sheetRefusal(BottomAction action)
{
    return action == BottomAction::halvoKeep ? QStringLiteral("已停机，无法转存") : QStringLiteral("已停机，无法上传");
}

// relayout() uses this one value for the capsule and for the top bar beneath it, so the two move
// down together. With an inset of 47 on iOS the result is the gap plus 47; on other platforms it
// is the gap alone.
int NewHomeWidget::topMargin() const
{
    // On iOS the page runs under the status bar, so its inset adds to the gap.
    if (!platform::Platform::isIOS())
        return m_topGap;
    return m_topGap + qRound(kit::MediaQuery::of(this).topInset);
}

// Creates the widgets once and gives most of them no position, which is left to relayout(). It
// needs m_homeController, m_transport and m_appItems to be set already, because the cards take
// them as they are built.
void NewHomeWidget::buildContent()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("homeScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout() sets the column's size itself. If the scroll area resized its widget, it would
    // override that size.
    m_scroll->setWidgetResizable(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("homeColumn"));
    m_scroll->setWidget(m_column);

    HomeTopBar::Callbacks callbacks;
    // These callbacks may hold the bare page pointer, because the top bar lives inside the page
    // and is destroyed with it.
    callbacks.avatar = [this] {
        if (m_links.openAvatar)
            m_links.openAvatar(m_homeController->accountController());
    };
    callbacks.mobile = [this] { m_work.start(checkAlbumPlugin(this)); };
    callbacks.spaceLine = [this] { handleExpandVolumeClick(); };
    m_topBar = new HomeTopBar(callbacks, m_column);

    QPointer<NewHomeWidget> self(this);
    // The first callback handles a tap on a notice, the second a tap on the "more" arrow. Both
    // hold the guarded pointer, and logging comes before the test, so a tap is logged in either
    // case.
    m_notices = new AutoCycleNoticeWidget(
        {},
        [self](int index, const SystemNoticeEntity &notice) {
            hPrint(QStringLiteral("perform notice item click of index: %1, notice ").arg(index) + notice.toString());
            if (!self)
                return;
            // A missing link and an empty one are treated alike through value_or(). Both, like the
            // placeholder notice, lead to the notice list; only a real link is passed on to
            // handleLinkTo.
            if (notice == kEmptyNotice() || notice.linkTo.value_or(QString()).isEmpty()) {
                self->openNoticeList();
            } else if (self->m_links.handleLinkTo) {
                self->m_links.handleLinkTo(notice.linkTo);
            }
        },
        [self] {
            hPrint(QStringLiteral("perform notice more click"));
            if (self)
                self->openNoticeList();
        },
        {}, m_column);
    m_notices->setObjectName(QStringLiteral("homeNoticeCard"));
    // The arrow's tap area as a widget of its own, so that a test or the demo can name it.
    auto *more = new TapArea(m_notices);
    more->setObjectName(QStringLiteral("homeNoticeMore"));
    more->onTap = [self] {
        hPrint(QStringLiteral("perform notice more click"));
        if (self)
            self->openNoticeList();
    };

    // The tapped row's type travels as the route argument, so "/transfer" can tell which kind was
    // tapped. The entrance in buildEntrances() opens the same route without an argument.
    m_transfer = new AutoCycleTransferWidget(
        m_transport,
        [](int, const UpAndDownState &state) {
            if (kit::Navigator *nav = navigator())
                nav->pushNamed(QStringLiteral("/transfer"), state.type);
        },
        {}, m_column);
    m_transfer->setObjectName(QStringLiteral("homeTransferCard"));

    m_entrances = new HomeCardWidget(10_r, m_column);
    m_entrances->setObjectName(QStringLiteral("homeEntrances"));
    // The row is inset by 30 (w) on the left and right only; its height comes from the card's
    // rectangle in relayout().
    m_entrances->setContent(buildEntrances(), QMargins(30_w, 0, 30_w, 0));

    m_bannerCard = new HomeCardWidget(6_r, m_column);
    m_bannerCard->setObjectName(QStringLiteral("homeBannerCard"));
    m_banners = new HomeBannerCarousel(
        [](const SystemBannerEntity &banner) { hPrint(QStringLiteral("perform click banner: ") + banner.toString()); });
    m_bannerCard->setContent(m_banners);

    m_appCard = new HomeCardWidget(10_r, m_column);
    m_appCard->setObjectName(QStringLiteral("homeAppCard"));
    // The guide's host callbacks look up their target tiles in this grid, so it must hold the same
    // items the guide was started with.
    m_grid = new AppFeatureGrid(m_appItems, [self](AppFeatureItem item) {
        if (self)
            self->m_work.start(self->handleAppItemClick(item));
    });
    // These margins are counted again in relayout(), as 30 (w) off the grid's width and 30 (h)
    // added to the card's height. Change them in both places.
    m_appCard->setContent(m_grid, QMargins(15_w, 15_h, 15_w, 15_h));

    m_capsule = buildCapsule();

    // The parent is the page, not m_column, so the button stays in its corner while the cards
    // scroll beneath it.
    auto *floating = new TapArea(this);
    floating->setObjectName(QStringLiteral("homeFloatingAdd"));
    floating->setCursor(Qt::PointingHandCursor);
    floating->setFixedSize(78_w, 78_w);
    floating->onTap = [self] {
        if (self)
            self->showFileOpDialog();
    };
    auto *plus = picture(QStringLiteral("assets/images/file/ic_bottom_add.png"), QSize(78_w, 78_w), floating);
    plus->move(0, 0);
    m_floating = floating;
}

// The row is made without a parent; setContent() is given it in buildContent(). A stretch between
// neighbours pushes the outer entrances to the edges and leaves the middle one between them.
QWidget *NewHomeWidget::buildEntrances()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<NewHomeWidget> self(this);
    layout->addWidget(entranceItem(
        QStringLiteral("homeFileEntry"), QStringLiteral("assets/images/new_home/ic_entrance_filelist.png"),
        QStringLiteral("我的文件"),
        [self] {
            if (!self)
                return;
            self->m_work.start(push2DirectDIR(self->m_login), [self](const QVariant &result) {
                // Only a result that is really the boolean false skips the refresh. A route closed
                // without a result gives an invalid QVariant, whose toBool() is also false; the
                // type test keeps that case apart, so the volume is still fetched.
                if (!(result.typeId() == QMetaType::Bool && !result.toBool()))
                    self->doRefreshVolumeInfo();
            });
        },
        row));
    layout->addStretch(1);
    layout->addWidget(entranceItem(
        QStringLiteral("homeTransferEntry"), QStringLiteral("assets/images/new_home/ic_entrance_transfer.png"),
        QStringLiteral("传输管理"),
        [] {
            if (kit::Navigator *nav = navigator())
                nav->pushNamed(QStringLiteral("/transfer"));
        },
        row));
    layout->addStretch(1);
    // A missing account counts as not old here too, and the entrance then shows the personal
    // information title.
    AccountGetController *account = m_homeController->accountController();
    const bool isOld = account && account->current().isOldAccount;
    layout->addWidget(entranceItem(
        QStringLiteral("homeAccountEntry"), QStringLiteral("assets/images/new_home/ic_entrance_account.png"),
        isOld ? QStringLiteral("账号管理") : QStringLiteral("个人信息"),
        [self] {
            // Without the openAccountDetails callback the entrance stays visible but a tap does
            // nothing. With it, the volume is fetched again once the details are closed.
            if (!self || !self->m_links.openAccountDetails)
                return;
            self->m_work.start(self->m_links.openAccountDetails(), [self] { self->doRefreshVolumeInfo(); });
        },
        row));
    return row;
}

// A child of the page like the add button, so it keeps its place at the top right during
// scrolling. Its fixed height is also the space relayout() leaves above the top bar.
QWidget *NewHomeWidget::buildCapsule()
{
    auto *capsule = new QWidget(this);
    capsule->setObjectName(QStringLiteral("homeCapsule"));
    capsule->setFixedSize(86_w, m_capsuleHeight);
    capsule->setAttribute(Qt::WA_StyledBackground);
    QColor fill = argb(0xFFF5F7F9);
    fill.setAlphaF(0.3);
    capsule->setStyleSheet(QStringLiteral("#homeCapsule{background:rgba(%1,%2,%3,%4);border:1px solid %5;"
                                          "border-radius:%6px;}")
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue())
                               .arg(fill.alphaF())
                               .arg(css(0x33999999))
                               .arg(16_r));
    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(10_w, 0, 10_w, 0);
    row->setSpacing(0);
    QPointer<NewHomeWidget> self(this);
    auto *close = new TapArea(capsule);
    close->setObjectName(QStringLiteral("homeCapsuleClose"));
    close->setFixedSize(22_w, 22_w);
    close->onTap = [self] {
        if (self)
            self->handleAppClose();
    };
    picture(QStringLiteral("assets/images/new_home/ic_menu_close.png"), QSize(22_w, 22_w), close);
    row->addWidget(close, 0, Qt::AlignVCenter);
    // The equal stretches on both sides of the thin line keep it halfway between the two buttons.
    row->addStretch(1);
    auto *line = new QWidget(capsule);
    line->setFixedSize(1, 17_h);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(css(0xFF999999)));
    row->addWidget(line, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *settings = new TapArea(capsule);
    settings->setObjectName(QStringLiteral("homeCapsuleSettings"));
    settings->setFixedSize(22_w, 22_w);
    settings->onTap = [] {
        if (kit::Navigator *nav = navigator())
            nav->pushNamed(QStringLiteral("/settings"));
    };
    picture(QStringLiteral("assets/images/new_home/ic_menu_settings.png"), QSize(22_w, 22_w), settings);
    row->addWidget(settings, 0, Qt::AlignVCenter);
    return capsule;
}

// The one place where controller state enters the widgets. It ends with relayout() because new
// notices or banners can change which cards are visible and where the ones below them start.
void NewHomeWidget::refresh()
{
    AccountGetController *account = m_homeController->accountController();
    // Without an account a default-constructed one stands in, so the top bar gets defined values
    // for both flags.
    const Account current = account ? account->current() : Account();
    m_topBar->setAccount(m_homeController->uiState(), current.isOldAccount, current.isSub,
                         FeatureManager::expandVolumeIsEnable(m_login));
    // At most three notices are cycled. mid() returns what there is when the list is shorter, so
    // two notices give two and an empty list stays empty.
    m_notices->setNotices(m_homeController->notices().mid(0, 3));
    m_banners->setBanners(m_homeController->banners());
    relayout();
}

void NewHomeWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Qt sends this event at every show, for instance after the page was hidden, but the initial route
// may be handled only once. The flag is set before the call, so a handler that causes another show
// does not run a second time.
void NewHomeWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_initRouteHandled)
        return;
    m_initRouteHandled = true;
    if (m_links.handleInitRoute)
        m_links.handleInitRoute(this);
}

// Walks down the page with y as the next free row. At a scale of 1, without an inset and with
// neither transfer nor banner: the bar starts at 48, the notice card at 130, the entrances at 190
// and the app card at 320. A transfer card that takes its place adds 42, so the entrances then
// start at 232. The early return covers calls that come before buildContent() has made the scroll
// area.
void NewHomeWidget::relayout()
{
    if (!m_scroll)
        return;
    m_scroll->setGeometry(rect());
    const int w = width();
    int y = topMargin() + m_capsuleHeight;
    m_topBar->setGeometry(0, y, w, 80_h);
    y += 80_h;
    // The notice and transfer widgets are given the card's rectangle enlarged by these margins,
    // while the HomeCardWidget cards are given the bare card rectangle through setCardGeometry().
    const QMargins shadow = commonShadow().margins();
    // The notice card: 10 (w) in from the sides, 2 (h) below the bar. Once the notices are read
    // there is always one (at least the placeholder), so its place is kept until then and nothing
    // below moves when they come.
    const bool hasNotices = !m_homeController->notices().isEmpty();
    m_notices->setVisible(hasNotices);
    if (hasNotices) {
        m_notices->setGeometry(QRect(10_w, y + 2_h, w - 20_w, 40_h).marginsAdded(shadow));
        // The tap area is found by its object name, so the name here and in buildContent() must
        // stay equal, or the area is no longer placed over the arrow. It is placed after the card,
        // so the arrow's rectangle is read for the new size.
        if (auto *more = m_notices->findChild<QWidget *>(QStringLiteral("homeNoticeMore")))
            more->setGeometry(m_notices->arrowRect());
    }
    y += 2_h + 40_h;
    y += 10_h;
    // As the banner's, the card's place is kept while it may still come.
    const TransportProgressController::CardSlot transfer = m_transport->cardSlot();
    // There are three cases: none takes no space, shown takes space and is visible, and any other
    // state takes the space but stays hidden. The last one stops the cards below from jumping when
    // rows arrive.
    m_transfer->setVisible(transfer == TransportProgressController::CardSlot::shown);
    if (transfer != TransportProgressController::CardSlot::none) {
        m_transfer->setGeometry(QRect(10_w, y + 2_h, w - 20_w, 40_h).marginsAdded(shadow));
        y += 2_h + 40_h;
    }
    y += 10_h;
    m_entrances->setCardGeometry(QRect(10_w, y, w - 20_w, 110_h));
    y += 110_h + 10_h;
    const NewHomeController::BannerSlot banner = m_homeController->bannerSlot();
    m_bannerCard->setVisible(banner == NewHomeController::BannerSlot::shown);
    // Works like the transfer slot: a banner that may still come keeps its 80 (h), and only the
    // state none lets the app card move up.
    if (banner != NewHomeController::BannerSlot::none) {
        m_bannerCard->setCardGeometry(QRect(10_w, y, w - 20_w, 80_h));
        y += 80_h;
    }
    y += 10_h;
    // Takes off the card's 10 (w) on each side and the content's 15 (w) on each side. At a scale
    // of 1 a page 375 wide leaves 325 for the grid, and the grid derives its height from that
    // width.
    const int gridWidth = w - 20_w - 30_w;
    const int gridHeight = m_grid->heightForWidth(gridWidth);
    m_appCard->setCardGeometry(QRect(10_w, y, w - 20_w, gridHeight + 30_h));
    y += gridHeight + 30_h;
    // Room below the grid, so the "+" button never hides the last tiles.
    y += 16 + 78_w;
    // Later cards lie over the shadows of earlier ones.
    for (QWidget *card :
         {static_cast<QWidget *>(m_topBar), static_cast<QWidget *>(m_notices), static_cast<QWidget *>(m_transfer),
          static_cast<QWidget *>(m_entrances), static_cast<QWidget *>(m_bannerCard), static_cast<QWidget *>(m_appCard)})
        card->raise();
    // The column is at least as tall as the page: content of 500 in a page of 700 gives 700.
    // Taller content keeps its own height and becomes scrollable.
    m_column->setFixedSize(w, std::max(y, height()));
    m_capsule->move(w - 16_w - m_capsule->width(), topMargin());
    m_capsule->raise();
    m_floating->move(w - 16 - m_floating->width(), height() - 16 - m_floating->height());
    m_floating->raise();
    // Raised last, so that the guide also covers the capsule and the add button, which were raised
    // just before.
    if (m_overlay) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    }
}

// Returns as soon as the fetch has started, so callers must not expect new numbers directly
// afterwards. Uploads, closed routes and account changes all come through here.
void NewHomeWidget::doRefreshVolumeInfo()
{
    hPrint(QStringLiteral("start to refresh volume"));
    m_work.start(m_homeController->fetchVolumeInfo());
}

void NewHomeWidget::openNoticeList()
{
    if (m_links.openNoticeList && m_homeController)
        m_links.openNoticeList(m_homeController->noticeController());
}

// Splits by account kind. An old account goes to the volume page, provided expansion is enabled,
// it is not a sub-account and the callback is set. Other accounts get the family usage dialog, but
// only if there are entries to list.
void NewHomeWidget::handleExpandVolumeClick()
{
    // The fetch is started, not awaited, so the list read further down may still be the one from
    // an earlier fetch.
    m_work.start(m_homeController->fetchUsingAccount());
    AccountGetController *account = m_homeController->accountController();
    const Account current = account ? account->current() : Account();
    if (current.isOldAccount) {
        if (!FeatureManager::expandVolumeIsEnable(m_login) || current.isSub || !m_links.openExpandVolume)
            return;
        // The volume is fetched again only when the callback reports true; a false result leaves
        // the numbers as they are.
        m_work.start(m_links.openExpandVolume(), [this](bool opened) {
            if (opened)
                m_work.start(m_homeController->fetchVolumeInfo());
        });
        return;
    }
    const QList<UsingAccountEntity> &accounts = m_homeController->usingAccounts();
    if (accounts.isEmpty())
        return;
    Log::shared().info(QStringLiteral("账户信息"), QString::number(accounts.size()));
    Log::shared().info(QStringLiteral("是否为存量用户"),
                       current.isOldAccount ? QStringLiteral("true") : QStringLiteral("false"));
    showFamilyUsageDialog();
}

// Shows one row per entry of usingAccounts() between a fixed heading and a fixed confirm button;
// only the rows scroll. The caller has already made sure the list is not empty.
void NewHomeWidget::showFamilyUsageDialog()
{
    const QSize screen = window() ? window()->size() : size();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("familyUsageDialog"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#familyUsageDialog{background:white;border-radius:%1px;}").arg(8_r));
    // The size is taken from the window, not the page, and fractions are cut off: a window of 1000
    // by 800 gives 700 by 240, and a width of 375 gives 262.
    box->setFixedSize(int(screen.width() * 0.7), int(screen.height() * 0.3));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("家庭共享使用详情"), box);
    title->setFont(makeFont(18, 600));
    title->setStyleSheet(QStringLiteral("color:#000000;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // Makes a row with one text at each end, held apart by a stretch. A height of 0 means no fixed
    // height, as for the heading, whose size comes from its text and margins; the account rows
    // pass 50.
    const auto twoEnds = [box](const QString &left, const QString &right, int size, quint32 colour, int height,
                               QMargins margins) {
        auto *row = new QWidget(box);
        if (height > 0)
            row->setFixedHeight(height);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(margins);
        for (const QString &text : {left, right}) {
            auto *label = new QLabel(text, row);
            label->setFont(makeFont(size));
            label->setStyleSheet(QStringLiteral("color:%1;").arg(css(colour)));
            layout->addWidget(label);
            if (text == left)
                layout->addStretch(1);
        }
        return row;
    };
    column->addWidget(
        twoEnds(QStringLiteral("家庭号码"), QStringLiteral("使用状态"), 14, 0xFF666666, 0, QMargins(20, 16, 20, 10)));
    const auto divider = [box] {
        auto *line = new QWidget(box);
        line->setFixedHeight(1);
        line->setAttribute(Qt::WA_StyledBackground);
        line->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
        return line;
    };
    column->addWidget(divider());
    auto *scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it over to the scroll area, which
    // then owns it.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("familyUsageList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const UsingAccountEntity &account : m_homeController->usingAccounts()) {
        // Optional fields have fallbacks: a missing number leaves the left side blank, and a
        // missing usage flag counts as not used.
        rows->addWidget(twoEnds(account.mobile.value_or(QString()),
                                account.using_.value_or(false) ? QStringLiteral("已使用") : QStringLiteral("未使用"),
                                16, 0xFF000000, 50, QMargins(20, 0, 20, 0)));
    }
    // The scroll area stretches this widget to the viewport. The stretch takes up the spare
    // height, so a short list stays at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addWidget(divider());
    auto *button = new TapArea(box);
    button->setObjectName(QStringLiteral("familyUsageConfirm"));
    button->setFixedHeight(40);
    auto *label = new QLabel(QStringLiteral("知道了"), button);
    label->setFont(makeFont(15, 600));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF2196F3)));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *buttonLayout = new QVBoxLayout(button);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(label);
    QPointer<QWidget> guard(box);
    // The route is looked up at the tap, because it does not exist yet: DialogRoute::open() runs
    // only after the button is built.
    button->onTap = [guard] {
        if (guard)
            if (DialogRoute *route = DialogRoute::of(guard))
                route->pop();
    };
    column->addWidget(button);
    DialogRoute::open(box, DialogRoute::Options{}, window());
}

// Builds the bottom sheet with the upload choices and returns its route, or null when the route
// could not be opened. The panel slides inside a holder as large as the window.
DialogRoute *NewHomeWidget::showFileOpDialog()
{
    QWidget *host = window();
    auto *holder = new SlideUpPanelHolder;
    holder->setObjectName(QStringLiteral("homeSheetHolder"));
    if (host)
        holder->setFixedSize(host->size());
    auto *panel = new QWidget(holder);
    panel->setObjectName(QStringLiteral("homeSheet"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#homeSheet{background:white;border-top-left-radius:%1px;border-top-right-radius:%1px;}")
            .arg(15_r));
    holder->setPanel(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(30_w, 50_h, 30_w, 0);
    column->setSpacing(0);

    const QList<BottomAction> entries = sheetActions();
    const int columns = std::min(int(entries.size()), 4);
    // The width inside the side margins is divided evenly and each cell is square. At a scale of 1
    // a window 375 wide leaves 315, which gives cells of 105 for three entries and 78 for four.
    // Without a window the design width is used instead.
    const int cell = ((host ? host->width() : kit::ScreenUtil::kDesignSize.width()) - 2 * 30_w) / columns;
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(5_w);
    QPointer<NewHomeWidget> self(this);
    // The tiles need the sheet and the page separately, as either may be gone when a tap is
    // handled, so each has its own guarded pointer.
    QPointer<SlideUpPanelHolder> guard(holder);
    for (int i = 0; i < entries.size(); ++i) {
        const BottomAction action = entries.at(i);
        // Indexed by the enum's integer value, as is the icon table, so both must follow the order
        // of BottomAction and cover all of its values. The folder entry has to stay although
        // sheetActions() does not offer it, since removing it would shift the entry after it.
        static const QString labels[] = {QStringLiteral("上传照片"), QStringLiteral("上传视频"),
                                         QStringLiteral("上传文件"), QStringLiteral("新建文件夹"),
                                         QStringLiteral("云回看转存")};
        static const QString icons[] = {QStringLiteral("assets/images/file/ic_upload_photo.png"),
                                        QStringLiteral("assets/images/file/ic_upload_video.png"),
                                        QStringLiteral("assets/images/file/ic_upload_file.png"),
                                        QStringLiteral("assets/images/file/ic_create_folder.png"),
                                        QStringLiteral("assets/images/file/ic_halvo.png")};
        auto *tile = new IconTabItem(labels[int(action)], icons[int(action)], [self, guard, action] {
            // Checked at the tap, so a suspension that begins while the sheet is open still
            // counts. The user sees the refusal and the sheet stays open; otherwise the sheet is
            // popped first and the action starts on the page beneath.
            if (self && self->suspended()) {
                showToast(sheetRefusal(action));
                return;
            }
            if (guard)
                if (DialogRoute *route = DialogRoute::of(guard))
                    route->pop();
            if (self)
                self->handleFloatingItemClick(action);
        });
        tile->setObjectName(QStringLiteral("homeSheetItem%1").arg(int(action)));
        tile->setFixedSize(cell, cell);
        // Fills row by row: with four columns, index 3 lands in row 0, column 3, and a fifth entry
        // would start row 1.
        grid->addWidget(tile, i / columns, i % columns);
    }
    column->addLayout(grid);
    column->addSpacing(60_h);
    auto *close = new TapArea(panel);
    close->setObjectName(QStringLiteral("homeSheetClose"));
    close->setFixedSize(34_w, 34_w);
    picture(QStringLiteral("assets/images/file/ic_close.png"), QSize(34_w, 34_w), close);
    close->onTap = [guard] {
        if (guard)
            if (DialogRoute *route = DialogRoute::of(guard))
                route->pop();
    };
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addSpacing(60_h);

    DialogRoute::Options options;
    options.barrierColor = 0xB3000000;
    options.barrierDismissible = true;
    options.durationMs = 500;
    DialogRoute *route = DialogRoute::open(holder, options, host);
    if (!route)
        return nullptr;
    // The panel's slide uses the same duration as the route, so the barrier and the panel finish
    // together. It starts only after the route was opened.
    holder->slideIn(options.durationMs);
    return route;
}

// Without a login state the account counts as not suspended.
bool NewHomeWidget::suspended() const
{
    return m_login && m_login->isSuspended();
}

// Maps each choice to a picker call. The suspension is tested again because this runs after the
// sheet's own check and does not depend on it.
void NewHomeWidget::handleFloatingItemClick(BottomAction action)
{
    if (suspended())
        return;
    using Type = platform::FilePicker::Type;
    switch (action) {
        case BottomAction::photo:
            m_work.start(openFileExplorer({}, true, Type::image));
            break;
        case BottomAction::video:
            // On iOS videos are picked by file extension with the custom type, elsewhere by the
            // video type with compression off. The type also selects the permission in
            // openFileExplorer(), so the iOS path asks for the general one, not the video one.
            if (platform::Platform::isIOS())
                m_work.start(openFileExplorer(FileTypes::videoSuffixString(), true, Type::custom));
            else
                m_work.start(openFileExplorer({}, false, Type::video));
            break;
        case BottomAction::file:
            m_work.start(openFileExplorer({}, true, Type::any));
            break;
        case BottomAction::halvoKeep:
            if (m_links.openCloudReviewList)
                m_links.openCloudReviewList();
            break;
        case BottomAction::folder:
            // The home sheet offers no folder creation.
            break;
    }
}

// Asks for permission, lets the user pick, then hands the files to push2FileSelector(). The
// parameters are taken by value because the coroutine outlives the call that started it. The page
// may be destroyed during either wait, so self is tested after both.
QCoro::Task<void> NewHomeWidget::openFileExplorer(QString allowedExtensions, bool allowCompression,
                                                  platform::FilePicker::Type type)
{
    QPointer<NewHomeWidget> self(this);
    // Image and video have permissions of their own; the types any and custom both fall under the
    // general one.
    const PermissionProxy::PickingType permission =
        type == platform::FilePicker::Type::image   ? PermissionProxy::PickingType::image
        : type == platform::FilePicker::Type::video ? PermissionProxy::PickingType::video
                                                    : PermissionProxy::PickingType::any;
    const bool granted = co_await PermissionProxy::instance().checkUploadPermission(permission);
    if (!self)
        co_return;
    if (!granted) {
        // The loading indicator is global, not part of the page, so it has to be dismissed
        // explicitly when the flow stops here.
        CustomLoading::dismiss();
        co_return;
    }
    platform::FilePicker::Request request;
    request.type = type;
    request.allowMultiple = true;
    request.allowCompression = allowCompression;
    request.locale = S::defaultLocale();
    // Turns the text into a list: "mp4, mov" loses its space and is split into "mp4" and "mov",
    // and empty parts, as from a trailing comma, are dropped. An empty text leaves the request
    // without an extension filter.
    if (!allowedExtensions.isEmpty())
        request.allowedExtensions =
            allowedExtensions.remove(QLatin1Char(' ')).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const std::optional<QList<platform::PlatformFile>> picked = co_await platform::FilePicker::pickFiles(request);
    if (!self) {
        CustomLoading::dismiss();
        co_return;
    }
    // A picker that returns nothing or an empty list opens no selector; only the loading indicator
    // is dismissed.
    if (picked && !picked->isEmpty())
        push2FileSelector(*picked, type);
    CustomLoading::dismiss();
}

// Packs the files with the upload action and the root directory as target, opens the selector
// route, and then watches for that route to close.
void NewHomeWidget::push2FileSelector(const QList<platform::PlatformFile> &files, platform::FilePicker::Type type)
{
    FileSelectBundle bundle;
    bundle.action = FileSelectAction::upload;
    bundle.data = QVariant::fromValue(files);
    bundle.directory = QStringLiteral("/");
    bundle.pickType = int(type);
    if (kit::Navigator *nav = navigator()) {
        const int route = nav->pushNamed(QStringLiteral("/file/selector"), QVariant::fromValue(bundle));
        // A queued upload comes back before its rows exist: the card's place is kept from the pop on,
        // so the page is never painted without the card and then pushed down by it.
        auto popped = std::make_shared<QMetaObject::Connection>();
        *popped =
            connect(nav, &kit::Navigator::routePopped, this, [this, route, popped](int id, const QVariant &result) {
                // The signal reports every route that closes, so the others are passed over until
                // the id matches. The connection is then dropped, and a true result makes the
                // transfer controller hold the card's place.
                if (id != route)
                    return;
                disconnect(*popped);
                if (result.toBool())
                    m_transport->expectRows();
            });
    }
    emit pickedFilesPushed(int(files.size()));
}

// Going back removes one layer at a time: first the loading indicator, then the guide, and only
// with neither present may the page close. False keeps the page. The guide is merely hidden here,
// whereas a tap in the overlay calls setHasShowFeature().
QCoro::Task<bool> NewHomeWidget::handleWillPop()
{
    if (CustomLoading::isShow()) {
        CustomLoading::dismiss();
        co_return false;
    }
    if (m_guide->showGuide()) {
        m_guide->hideForNow();
        co_return false;
    }
    co_return true;
}

// Closes the page when there is something beneath it, through maybePop() so that the route can
// still object. On the bottom route it depends on the platform: Android ends the application, iOS
// asks the native host to dismiss it, and elsewhere nothing happens.
void NewHomeWidget::handleAppClose()
{
    kit::Navigator *nav = navigator();
    if (nav && nav->canPop()) {
        nav->maybePop();
        return;
    }
    if (platform::Platform::isAndroid()) {
        // The uploader is closed before quit(), while the session's objects still exist; without a
        // session there is none to close.
        if (m_uploader)
            m_uploader->close();
        QApplication::quit();
        return;
    }
    if (platform::Platform::isIOS())
        m_work.start(NasEventPlugin::instance().requestNativeDismiss());
}

// tapOutcome() decides from the item and the area, and this switch only carries the decision out.
// Plain pages are pushed without waiting; flows with several steps are awaited, and they get the
// guarded pointer because they go on after the page may have closed.
QCoro::Task<void> NewHomeWidget::handleAppItemClick(AppFeatureItem item)
{
    QPointer<NewHomeWidget> self(this);
    kit::Navigator *nav = navigator();
    switch (AppFeatureItems::tapOutcome(item, AreaLbsManager::instance().isChongqing())) {
        case AppFeatureItems::TapOutcome::refuseInArea:
            showToast(QStringLiteral("暂未开放此功能"));
            break;
        case AppFeatureItems::TapOutcome::openMyPicture:
            if (nav)
                nav->pushNamed(QStringLiteral("/myPicture"));
            break;
        case AppFeatureItems::TapOutcome::openAlbumBackup:
            if (nav)
                nav->pushNamed(QStringLiteral("/albumBackup"));
            break;
        case AppFeatureItems::TapOutcome::openAIShade:
            if (nav)
                nav->pushNamed(QStringLiteral("/aiShade"));
            break;
        case AppFeatureItems::TapOutcome::openWechatBackup:
            if (nav)
                nav->pushNamed(QStringLiteral("/wechatBackup"));
            break;
        case AppFeatureItems::TapOutcome::openCloudPrint:
            if (m_links.openCloudPrint)
                co_await m_links.openCloudPrint();
            break;
        case AppFeatureItems::TapOutcome::albumSignIn:
            co_await albumSignIn(self);
            break;
        case AppFeatureItems::TapOutcome::ensureShareSpace:
        case AppFeatureItems::TapOutcome::ensureReview:
            co_await openAndRefresh(self, item);
            break;
    }
}

// Makes sure the folder exists, opens it, and fetches the volume after the user returns. If the
// folder cannot be ensured, nothing is opened. It works through the guarded pointer instead of
// this, since there are up to two waits during which the page can vanish.
QCoro::Task<void> NewHomeWidget::openAndRefresh(QPointer<NewHomeWidget> self, AppFeatureItem item)
{
    if (!self)
        co_return;
    QPointer<NewHomeController> controller = self->m_homeController;
    // Only HomeShare takes the shared space path; any other item is handled as the review folder.
    // The one caller passes just the items of these two outcomes.
    const bool share = item == AppFeatureItem::HomeShare;
    bool ready = false;
    if (share)
        ready = co_await controller->ensureShareSpaceDIR();
    else
        ready = co_await controller->ensureReviewDIR();
    if (!self || !ready)
        co_return;
    if (share) {
        kit::Navigator *nav = navigator();
        if (!nav)
            co_return;
        co_await nav->pushNamedForResult(QStringLiteral("/sharedSpace"));
        // Returning from the shared space refreshes the volume whatever the result was, while the
        // review folder below skips it on an explicit false, by the same test as the file
        // entrance.
        if (self)
            self->doRefreshVolumeInfo();
        co_return;
    }
    DirectDirOptions options;
    options.path = QStringLiteral("/Halvo");
    // ensureReviewDIR() has just reported that the folder is ready, so the route is told not to
    // create it.
    options.createIfNotExist = false;
    const QVariant result = co_await push2DirectDIR(self->m_login, options);
    if (self && !(result.typeId() == QMetaType::Bool && !result.toBool()))
        self->doRefreshVolumeInfo();
}

// Reads the plug-in's platform version, then starts its test as work of the page if the page still
// exists. A missing version is logged as "null", and the log line is written even when the page is
// gone.
QCoro::Task<void> NewHomeWidget::checkAlbumPlugin(QPointer<NewHomeWidget> self)
{
    const std::optional<QString> version = co_await PelvarinManager::get().platformVersion();
    if (self)
        self->m_work.start(PelvarinManager::get().test());
    hPrint(QStringLiteral("album plug-in platform: ") + version.value_or(QStringLiteral("null")));
}

// Opens the authorization page and translates its result. Only the text "success" counts as signed
// in; closing the page without a result, or with any other value, means declined. Without a
// navigator the page cannot be opened, which is reported separately as unavailable.
QCoro::Task<AlbumSignInJob::Authorization> NewHomeWidget::authorizeAlbum(QString url)
{
    kit::Navigator *nav = navigator();
    if (!nav)
        co_return AlbumSignInJob::Authorization::unavailable;
    const QVariantMap arguments{{QStringLiteral("url"), url}};
    const QVariant result = co_await nav->pushNamedForResult(QStringLiteral("/AiAccountAuthorize"), arguments);
    const bool signedIn = result.typeId() == QMetaType::QString && result.toString() == QLatin1String("success");
    co_return signedIn ? AlbumSignInJob::Authorization::signedIn : AlbumSignInJob::Authorization::declined;
}

// Runs the sign-in job and announces how it ended through albumFlowEnded. On success the H5
// application is started as work of the page, and the signal is sent without waiting for it to
// open.
QCoro::Task<void> NewHomeWidget::albumSignIn(QPointer<NewHomeWidget> self)
{
    const AlbumSignInJob::Authorize authorize = &NewHomeWidget::authorizeAlbum;
    CancelToken *token = nullptr;
    LoginState *login = nullptr;
    if (self) {
        // The page's work token is handed to the job, which ties a running sign-in to the page's
        // other work. If the page is already gone, token and login both stay null.
        token = self->m_work.token();
        login = self->m_links.login;
    }
    const AlbumSignInJob::Outcome outcome = co_await AlbumSignInJob::run(login, authorize, token);
    QString ended;
    switch (outcome) {
        case AlbumSignInJob::Outcome::signedIn:
            if (self)
                self->m_work.start(NasEventPlugin::instance().openH5App(self->m_login));
            ended = QStringLiteral("opened");
            break;
        case AlbumSignInJob::Outcome::noAddress:
            ended = QStringLiteral("no address");
            break;
        case AlbumSignInJob::Outcome::notSignedIn:
            ended = QStringLiteral("not signed in");
            break;
        case AlbumSignInJob::Outcome::noToken:
            ended = QStringLiteral("no token");
            break;
    }
    // The signal belongs to the page, so a flow that ends after the page was destroyed ends
    // silently.
    if (self)
        emit self->albumFlowEnded(ended);
}
