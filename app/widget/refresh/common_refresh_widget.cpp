/*
 * Fills the shared refresh machinery with a list view over the model's rows and an optional pinned
 * header. The constructor prepares both and hands them to setContent, which queues the first build
 * on the event loop. Later builds come back through buildStateWidget and showToast, where the
 * page's options override the defaults.
 */
#include "widget/refresh/common_refresh_widget.h"

#include "widget/loading/common_toast.h"
#include <protocol/file_list_const/i_refresh_model.h>

#include <kit/screen_util.h>
#include <kit/scroll_indicator.h>

#include <QListView>

CommonRefreshWidget::CommonRefreshWidget(IRefreshModel *vmodel, QAbstractItemDelegate *itemDelegate, Options options,
                                         QWidget *parent)
    : CommonRefreshBase(vmodel, parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("commonRefreshWidget"));
    m_list = new QListView();
    m_list->setObjectName(QStringLiteral("commonRefreshList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows are painted by the delegate on demand; equal heights let the view skip measuring them.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    kit::ScrollIndicator::attach(m_list);
    m_list->setModel(vmodel->rows());
    if (itemDelegate)
        m_list->setItemDelegate(itemDelegate);
    // The builder may return null, in which case the list simply has no pinned header.
    if (m_options.stickBuilder)
        m_stick = m_options.stickBuilder(this);
    if (m_stick) {
        m_stick->setObjectName(QStringLiteral("refreshStickHeader"));
        // Adding 0.5 before the cast rounds to the nearest pixel: a scaled height of 30.6 becomes
        // 31, not 30.
        m_stick->setFixedHeight(int(kit::ScreenUtil::h(m_options.stickHeaderH.value_or(26)) + 0.5));
    }
    setContent(m_list, m_stick);
    enablePulls(true, m_options.loadmore);
}

QWidget *CommonRefreshWidget::buildStateWidget(RefreshState state)
{
    // A page builder may handle only some states: for the others it returns null and the standard
    // view is used.
    QWidget *view = m_options.stateBuilder ? m_options.stateBuilder(this, state) : nullptr;
    return view ? view : RefreshWidgetBuilders::stateBuilder(this, state);
}

void CommonRefreshWidget::showToast(const QString &message)
{
    // An absent option means toasts are shown; only an explicit false silences them.
    if (!m_options.showToast.value_or(true))
        return;
    // Over an empty list the state view's own text stands in the middle: the toast goes below it.
    CommonToast::Style style;
    if (vmodel()->isEmpty())
        style.position = CommonToast::Position::bottom;
    CommonToast::show(message, CommonToast::kDurationMs, style);
}
