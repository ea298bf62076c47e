/*
 * Shows the system notices in a refreshable list under a title bar. The page subscribes to the
 * controller's response errors, asks it for a first load, then builds the list over that same
 * controller. From there the controller's updates rebuild the list, arriving pictures repaint it,
 * and a click hands the notice's link to the callback.
 */
#include "home/page/system_notice_list_page.h"

#include "home/internal/page/system_notice_item_delegate.h"
#include "home/internal/widget/home_image_loader.h"
#include <home_data/controller/system_notice_controller.h>

#include <widget/appbar/common_text_app_bar.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/refresh/refresh_widget_builders.h>
#include <widget/window_mx.h>

#include <QListView>
#include <QVBoxLayout>

SystemNoticeListPage::SystemNoticeListPage(SystemNoticeController *controller, OpenLink openLink, QWidget *parent)
    : QWidget(parent), m_noticeController(controller), m_openLink(std::move(openLink))
{
    setObjectName(QStringLiteral("systemNoticeListPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#systemNoticeListPage{background:#F5F7F9;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("通知消息"), {}, this));
    // Without a controller the page is only the bar with stretch below; m_list and m_unsubscribe
    // then stay empty.
    if (!controller) {
        column->addStretch(1);
        return;
    }
    // Subscribed before loadInit() so that a failure reported straight away is toasted too.
    m_unsubscribe = controller->addResponseErrorSubscriber(
        [](const HomeResponseError &error) { WindowMx::errorToast(error.code, std::nullopt, error.message); });
    controller->loadInit();

    CommonRefreshWidget::Options options;
    options.loadmore = false;
    options.showToast = true;
    // Only the empty state gets this page's own text and picture; the other states go to the
    // shared builder.
    options.stateBuilder = [](QWidget *context, RefreshState state) -> QWidget * {
        if (state == RefreshState::empty)
            return new CommonEmptyWidget(QString::fromUtf8(kEmptyText),
                                         QStringLiteral("assets/images/ic_folder_empty.png"), std::nullopt, nullptr,
                                         std::nullopt, context);
        return RefreshWidgetBuilders::stateBuilder(context, state);
    };
    auto *delegate = new SystemNoticeItemDelegate(controller, this);
    m_list = new CommonRefreshWidget(controller, delegate, std::move(options), this);
    column->addWidget(m_list, 1);
    QListView *view = m_list->listView();
    view->setStyleSheet(QStringLiteral("QListView{background:#F5F7F9;}"));
    connect(view, &QListView::clicked, this, [this](const QModelIndex &index) {
        // A row without a notice, or a controller that is gone, still calls the callback, with no
        // link.
        const auto notice = m_noticeController ? m_noticeController->at(index.row()) : std::nullopt;
        if (m_openLink)
            m_openLink(notice ? notice->linkTo : std::nullopt);
    });
    // Pictures that arrive repaint the rows; changes made from the home page rebuild the list.
    connect(&HomeImageLoader::instance(), &HomeImageLoader::loaded, view->viewport(),
            [view] { view->viewport()->update(); });
    // The list is the connection's context, so the slot can't run after the list is destroyed.
    // Updates that arrive while the state is still init are skipped.
    connect(controller, &SystemNoticeController::updated, m_list, [this] {
        if (m_noticeController && m_noticeController->state() != RefreshState::init)
            m_list->updateState();
    });
}

SystemNoticeListPage::~SystemNoticeListPage()
{
    // Calling an empty std::function throws, and it is empty when there was no controller.
    if (m_unsubscribe)
        m_unsubscribe();
}
