/*
 * Puts the shared space page together: it creates the view model, the level counter and the saved
 * offsets and connects the app bar, the list, the blink helper and the "+" menu to them. Each
 * change signal of the view model ends in rebuild, which brings the title, the list and the button
 * up to date. There are two ways back: the arrow runs handleExitDir and pops the route itself,
 * while the system back runs handleWindowPop, whose result says whether the page may close.
 */
#include "filelist/internal/page/public_space/public_space_child_page.h"

#include <list_kit/file_transfers.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_rows.h>
#include <widget/button/tap_area.h>
#include "filelist/internal/page/public_space/file_child_list_page.h"
#include "filelist/internal/page/public_space/file_create_mixin.h"

#include "filelist/internal/page/mixin/folder_back_step.h"
#include "filelist/route_page_mx.h"

#include <protocol/entity/file_select_bundle.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>
#include <upload/upload_manager.h>
#include "filelist/internal/widget/folder_title_bar.h"

#include <core/logger/log.h>
#include <login/repository/auth_repository.h>
#include <login/repository/login_account_flags.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const QString kPublicSpaceRoot = QStringLiteral("/homeshare");

}  // namespace

// links is moved into m_links first, so the later initialisers must read m_links. This rests on
// m_links being declared before the members that use it.
PublicSpaceChildPage::PublicSpaceChildPage(LoginState *login, QString initRootPath, QVariant arguments, Links links,
                                           QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_vmodel(new FileListVModel(initRootPath, login, m_links.movement.data(), this))
    , m_levels(std::make_unique<RoutePageMx>(QStringLiteral("/sharedSpace"), m_links.reportLevels))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("publicSpacePage"));
    m_vmodel->setAccountSource(accountFlagsSourceOf(login));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#publicSpacePage{background:white;}"));
    const FileLayoutSizes &sizes = fileLayoutSizes();

    m_uploadListen =
        std::make_unique<FileUploadListenMixin>(m_links.uploads.data(), FileUploadListenMixin::hostOf(m_vmodel));
    m_uploadListen->listenUpload();

    auto *appBar = new QWidget;
    appBar->setObjectName(QStringLiteral("publicSpaceAppBar"));
    appBar->setFixedHeight(sizes.toolbarHeight);
    auto *barRow = new QHBoxLayout(appBar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    TapArea *back = FolderTitleBar::buildBackButton(QStringLiteral("publicSpaceBack"));
    back->onTap = [this] {
        Log::shared().info(QStringLiteral("fileOp"), QStringLiteral("handle appbar.back.click"));
        // Leaving a folder is asynchronous and the page may be destroyed meanwhile. The route is
        // popped only if the folder was really left and no other one remains in the hierarchy.
        QPointer<PublicSpaceChildPage> self(this);
        m_work.start(handleExitDir(m_vmodel->directory().value_or(QString())), [self](bool left) {
            if (self && left && self->m_vmodel->isHierarchyEmpty())
                self->popRoute();
        });
    };
    barRow->addWidget(back);
    m_title = FolderTitleBar::buildFolderName(QStringLiteral("publicSpaceTitle"));
    barRow->addWidget(m_title, 1);
    barRow->addSpacing(45_w);

    m_authority = new FileAuthorityOperationMx(m_vmodel, this);
    FileChildListPageModel model;
    model.vModel = m_vmodel;
    model.scrollOffsetMx = &m_offsets;
    // Counts a level for each folder the list reports as entered; handleExitDir takes one off
    // again on the way back.
    model.increase = [this] { m_levels->increase(); };
    m_list = new FileChildListPage(model, m_authority);
    QListView *view = m_list->listView();
    // m_offsets was constructed without a scroll bar, so until this call it has nothing to read
    // from or to set.
    m_offsets.setScrollBar(view->verticalScrollBar());

    // The pinned search field sits above the list view, not inside it.
    m_blink = FindItemBlinkMx::forListView(m_vmodel, view, sizes.kListTileHeight, this);
    m_blink->initState(arguments);
    m_list->rows()->setFindItemBlinkMx(m_blink);
    // Touching the rows ends the highlight of the found item.
    m_list->rows()->onTouch = [this] { m_blink->resetAll(); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(appBar);
    column->addWidget(m_list, 1);

    FileCreateMixin::Host createHost;
    createHost.vmodel = m_vmodel;
    // The random part makes the mark differ between two instances of this page, so stopping the
    // uploads of one leaves those of the other running.
    m_uploadStarter = QStringLiteral("sharedSpace:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The mark is captured by value, so the callback needs nothing from the page itself.
    createHost.pushNamed = [starter = m_uploadStarter](const QString &route, const QVariant &args) {
        QVariant arguments = args;
        // The picker's uploads are this page's.
        if (arguments.canConvert<FileSelectBundle>()) {
            // value() returns a copy, so the changed bundle has to be wrapped again or the picker
            // would receive it without the starter.
            FileSelectBundle bundle = arguments.value<FileSelectBundle>();
            bundle.starter = starter;
            arguments = QVariant::fromValue(bundle);
        }
        if (kit::Navigator *navigator = Global::navigatorKey().currentState())
            navigator->pushNamed(route, arguments);
    };
    createHost.openCloudReviewList = m_links.openCloudReviewList;
    m_creator = new FileCreateMixin(createHost, this);
    m_addButton = FileListBottomMx::buildAddButton(this, QStringLiteral("publicSpaceAdd"), m_vmodel,
                                                   [this] { m_creator->popMenuFromBottom(); });

    // Connected last, when the title, the list and the button that rebuild uses already exist.
    connect(m_vmodel, &FileBaseVModel::changed, this, [this] { rebuild(); });
    rebuild(false);
}

PublicSpaceChildPage::~PublicSpaceChildPage()
{
    // The destructor's body runs before the members and child objects are destroyed, so both
    // helpers are detached while the list and the view model are still there.
    m_blink->dispose();
    m_uploadListen->cancelListenUpload();
}

int PublicSpaceChildPage::levelCount() const
{
    return m_levels->count();
}

QString PublicSpaceChildPage::title() const
{
    const std::optional<QString> directory = m_vmodel->directory();
    if (!directory)
        return {};
    if (m_vmodel->isPublicSpaceRoot())
        return QStringLiteral("公共空间");
    // "/homeshare/Trip/Day1" gives "Day1". A path without a slash is returned whole, because
    // lastIndexOf then yields -1 and mid starts at 0.
    return directory->mid(directory->lastIndexOf(QLatin1Char('/')) + 1);
}

void PublicSpaceChildPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
    // The title is cut to the label's width, so it must be cut anew after a resize. The view model
    // has not changed, hence false.
    rebuild(false);
}

void PublicSpaceChildPage::placeAddButton()
{
    if (!m_addButton || !m_list)
        return;
    FileListBottomMx::placeAddButton(m_addButton, m_list);
}

void PublicSpaceChildPage::rebuild(bool fromModel)
{
    const QString text = title();
    // The width used is never below 40 pixels, so a label not yet laid out at 12 pixels is treated
    // as 40. The tooltip keeps the full name.
    m_title->setText(QFontMetrics(m_title->font()).elidedText(text, Qt::ElideRight, std::max(40, m_title->width())));
    m_title->setToolTip(text);
    // Each list build while the folder is still unloaded schedules another first load, which would
    // replace a large first page with a plain one.
    if (fromModel)
        m_list->rebuild();
    // A folder the account may not write into and no other entry: nothing to offer, no "+".
    if (m_addButton)
        m_addButton->setVisible(!FileCreateMixin::entries(*m_vmodel).isEmpty());
    placeAddButton();
    // The first state other than init and loading counts as the first listing, and the flag keeps
    // the signal from being sent twice. The property is set before the signal, so a connected slot
    // already reads it as true.
    if (!m_firstListingShown && m_vmodel->state() != RefreshState::init && m_vmodel->state() != RefreshState::loading) {
        m_firstListingShown = true;
        setProperty("firstListingShown", true);
        emit firstListingShown();
    }
}

void PublicSpaceChildPage::popRoute()
{
    // The page may sit inside the route's back-press wrapper.
    kit::Navigator *navigator = Global::navigatorKey().currentState();
    QWidget *top = navigator ? navigator->currentWidget() : nullptr;
    // Pops only if this page, or a wrapper around it, is on top; otherwise the navigator would
    // close some other route that was opened above it.
    if (top && (top == this || top->isAncestorOf(this)))
        navigator->pop();
}

QCoro::Task<bool> PublicSpaceChildPage::handleExitDir(QString path)
{
    QPointer<PublicSpaceChildPage> self(this);
    const bool left = co_await m_vmodel->exit2Previous(path);
    // The page may have been destroyed during the wait; the result is still returned, but no
    // member is touched.
    if (!self)
        co_return left;
    m_levels->decrease();
    // The folder's own offset is dropped and the one saved for the folder now open is put back.
    // Coming from "/homeshare/Trip/Day1" to "/homeshare/Trip", the list returns to where it stood
    // in "Trip". With an empty hierarchy there is nothing to restore.
    m_offsets.removeOffset(path);
    if (!m_vmodel->isHierarchyEmpty())
        m_offsets.restoreScrollOffset(m_vmodel->directory().value_or(QString()));
    co_return left;
}

void PublicSpaceChildPage::stopOwnUploads()
{
    // m_uploadStarter is the same mark that the menu's pushNamed writes into each bundle, which is
    // how the uploads are matched to this page.
    if (m_links.stopUploadsStartedBy)
        m_links.stopUploadsStartedBy(m_uploadStarter);
}

QCoro::Task<bool> PublicSpaceChildPage::handleWindowPop()
{
    // A visible loading overlay uses up the back press: it is dismissed and the folder stays open.
    if (CustomLoading::isShow()) {
        CustomLoading::dismiss();
        co_return false;
    }
    const QString path = m_vmodel->directory().value_or(kPublicSpaceRoot);
    // Closing the page ends its view model and with it a move that is still running.
    const bool closes = path == kPublicSpaceRoot || m_vmodel->hierarchyDepth() <= 1;
    if (closes && m_vmodel->isMoving()) {
        showToast(QStringLiteral("文件移动中，请稍后"));
        co_return false;
    }
    // At the root the page may close without asking the view model to leave the folder first.
    if (path == kPublicSpaceRoot) {
        stopOwnUploads();
        co_return true;
    }
    QPointer<PublicSpaceChildPage> self(this);
    // The level counter and the offsets are handed to the step, so unlike handleExitDir this
    // method does not adjust them afterwards.
    const FolderBackStep::Outcome step =
        co_await FolderBackStep::run(QPointer<QWidget>(this), m_vmodel, path, m_levels.get(), &m_offsets, QString());
    // Any outcome but leftLast keeps the page open. self is tested first, because stopOwnUploads
    // below reads members.
    if (!self || step != FolderBackStep::Outcome::leftLast)
        co_return false;
    stopOwnUploads();
    co_return true;
}

void PublicSpaceChildPage::execPop()
{
    Log::shared().info(QStringLiteral("fileModule"), QStringLiteral("exec preview page pop ~"));
    // Started without a callback, so the answer on whether the page may close is not used here.
    m_work.start(handleWindowPop());
}
