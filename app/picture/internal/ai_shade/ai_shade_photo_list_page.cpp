/*
 * Shows the user's photos as a grid and opens the colouring page for the one tapped. The
 * controller supplies the rows and their state, the refresh widget shows them, and the delegate
 * paints each cell through the shared thumbnail loader. A thumbnail that arrives later repaints
 * the grid, while a change of the controller's state updates the list widget. The retry button and
 * Back work together through the loading overlay: retry raises it, and Back cancels the load while
 * it is showing.
 */
#include "picture/internal/ai_shade/ai_shade_photo_list_page.h"

#include "picture/internal/ai_shade/ai_shade_photo_item_page.h"

#include <list_kit/list_rows.h>
#include <login/repository/login_state.h>
#include <picture_data/ai_shade/ai_shade_photo_list_controller.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// One square photo of the picker's grid.
class AIShadePhotoCellDelegate : public QStyledItemDelegate
{
public:
    AIShadePhotoCellDelegate(AIShadePhotoListController *controller, RowThumbnails *thumbnails, QObject *parent)
        : QStyledItemDelegate(parent), m_controller(controller), m_thumbnails(thumbnails)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The side includes the gap to the next photo. At scale 1 it is (375 - 4 - 6) / 4 + 2,
        // rounded down to 93, so four cells and the left margin of 2 take 374 of 375. A side of 94
        // would need 378 and push the fourth photo to the next row.
        return {cellSide(), cellSide()};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The row is looked up again at each paint, and one the controller no longer has leaves
        // its cell unpainted.
        const std::optional<FileResult> photo = m_controller ? m_controller->at(index.row()) : std::nullopt;
        if (!photo)
            return;
        // Takes the gap off the right and bottom, so a cell of 93 holds a picture of 91.
        const QRect cell = option.rect.adjusted(0, 0, -2_w, -2_w);
        // False means there is no thumbnail to draw yet, so a grey square with the loading picture
        // stands in. The loaded() connection in the page's constructor repaints the grid later.
        if (!m_thumbnails->paint(painter, cell, photo->toNasFile(), index.row())) {
            static const PackageAssetImage loading(QStringLiteral("assets/images/my_picture/ic_loading.png"));
            painter->fillRect(cell, WidgetStyle::argb(0xFFF3F4F6));
            painter->drawPixmap(
                cell, loading.pixmap(cell.size(), Qt::KeepAspectRatio, painter->device()->devicePixelRatioF()));
        }
    }

    // Four cells and three gaps of 2 fill the width inside 2 on each side.
    static int cellSide() { return (375_w - 2 * 2_w - 3 * 2_w) / 4 + 2_w; }

private:
    QPointer<AIShadePhotoListController> m_controller;
    RowThumbnails *m_thumbnails;
};

QCoro::Task<std::optional<bool>> aiShadeListBack(QPointer<AIShadePhotoListPage> page)
{
    // Nothing is left to cancel once the page is gone, so the pop may go ahead.
    if (!page)
        co_return true;
    const std::optional<bool> leave = co_await page->handleWindowPop();
    co_return leave;
}

}  // namespace

AIShadePhotoListPage::AIShadePhotoListPage(LoginState *login, QWidget *parent)
    : QWidget(parent)
    , m_login(login)
    , m_controller(new AIShadePhotoListController(login, this))
    , m_thumbnails(new RowThumbnails(login, this))
{
    setObjectName(QStringLiteral("aiShadePhotoListPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#aiShadePhotoListPage{background:white;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("请选择一张照片"), {}, this));

    CommonRefreshWidget::Options options;
    options.showToast = true;
    QPointer<AIShadePhotoListController> controller(m_controller);
    // Nothing is built for init and loading, empty gets its own message, and whatever state
    // remains falls through to the retry page. The controller is captured as a guarded pointer
    // because the builder and its retry button do not own it.
    options.stateBuilder = [controller](QWidget *context, RefreshState state) -> QWidget * {
        if (state == RefreshState::init || state == RefreshState::loading)
            return nullptr;
        if (state == RefreshState::empty)
            return new CommonEmptyWidget(QStringLiteral("您还没有上传过照片"),
                                         QStringLiteral("assets/images/ic_folder_empty.png"), std::nullopt, nullptr,
                                         std::nullopt, context);
        auto *retry = new QPushButton(QStringLiteral("重试"));
        retry->setObjectName(QStringLiteral("aiShadeRetry"));
        retry->setFlat(true);
        retry->setFont(WidgetStyle::TextStyle{12, 400}.font());
        retry->setStyleSheet(QStringLiteral("QPushButton{color:#018FFF;border:none;background:transparent;}"));
        QObject::connect(retry, &QPushButton::clicked, retry, [controller] {
            if (!controller)
                return;
            // The overlay stays up until the refresh finishes. It is also what handleWindowPop()
            // looks at, so Back during a retry cancels it instead of leaving the page.
            CustomLoading::show();
            unownedStart(controller->doRefresh().then([] { CustomLoading::dismiss(); }));
        });
        return new CommonEmptyWidget(QStringLiteral("哎呀卡了，重试一下吧～"),
                                     QStringLiteral("assets/images/ic_network_unavailable.png"), std::nullopt, retry,
                                     12_h, context);
    };
    auto *delegate = new AIShadePhotoCellDelegate(m_controller, m_thumbnails, this);
    m_list = new CommonRefreshWidget(m_controller, delegate, std::move(options), this);
    m_list->setObjectName(QStringLiteral("aiShadePhotoGrid"));
    QListView *view = m_list->listView();
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    // Icon mode would otherwise let the user drag photos out of their places.
    view->setMovement(QListView::Static);
    // Holds because sizeHint() ignores the row; the view can then measure one cell for all of
    // them.
    view->setUniformItemSizes(true);
    // The gap is already part of each cell, and further spacing would leave no room for four in a
    // row.
    view->setSpacing(0);
    view->setContentsMargins(2_w, 0, 0, 10_h);
    view->setStyleSheet(QStringLiteral("QListView{background:white;border:none;}"));
    m_thumbnails->watch(view);
    column->addWidget(m_list, 1);

    connect(view, &QListView::clicked, this, [this](const QModelIndex &index) { openPhoto(index.row()); });
    // The viewport is the receiver, so the connection ends with it and the captured view is not
    // used afterwards.
    connect(m_thumbnails, &RowThumbnails::loaded, view->viewport(), [view] { view->viewport()->update(); });
    connect(m_controller, &AIShadePhotoListController::updated, m_list, [this] {
        // Reports that come while the state is still init are passed over, as there is nothing to
        // show for them.
        if (m_controller->state() != RefreshState::init)
            m_list->updateState();
    });
    connect(m_controller, &AIShadePhotoListController::responseErrorChanged, this, [](const ResponseError &error) {
        WindowMx::errorToast(error.code, QStringLiteral("服务器异常，请稍后再试"), error.message);
    });
}

QWidget *AIShadePhotoListPage::wrapped(LoginState *login)
{
    auto *page = new AIShadePhotoListPage(login);
    QPointer<AIShadePhotoListPage> guard(page);
    return wrapWillPopScope(page, [guard] { return aiShadeListBack(guard); });
}

QCoro::Task<std::optional<bool>> AIShadePhotoListPage::handleWindowPop()
{
    if (CustomLoading::isShow()) {
        CustomLoading::dismiss();
        m_controller->cancelRequestImmediately();
        co_return false;
    }
    co_return true;
}

void AIShadePhotoListPage::openPhoto(int index)
{
    // The row may have no photo by now, and the page may have no navigator; in both cases the tap
    // does nothing. The new page gets its own NasFile and does not depend on this list's rows.
    const std::optional<FileResult> photo = m_controller->at(index);
    kit::Navigator *navigator = kit::Navigator::of(this);
    if (!photo || !navigator)
        return;
    navigator->push(AIShadePhotoItemPage::wrapped(photo->toNasFile(), m_login), QStringLiteral("/aiShade/photo"));
}
