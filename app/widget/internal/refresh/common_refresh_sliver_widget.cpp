/*
 * Connects a caller's scroll area and state views to the shared refresh base, which gets the
 * content and pull settings once, in the constructor.
 */
#include "widget/internal/refresh/common_refresh_sliver_widget.h"

#include "widget/loading/common_toast.h"

#include <QAbstractScrollArea>

CommonRefreshSliverWidget::CommonRefreshSliverWidget(IRefreshModel *vmodel, RefreshStateBuilder stateBuilder,
                                                     QAbstractScrollArea *content, bool refresh, QWidget *parent)
    : CommonRefreshBase(vmodel, parent), m_stateBuilder(std::move(stateBuilder)), m_content(content)
{
    setObjectName(QStringLiteral("commonRefreshSliverWidget"));
    setContent(content, nullptr);
    enablePulls(refresh, true);
}

QWidget *CommonRefreshSliverWidget::buildStateWidget(RefreshState state)
{
    QWidget *view = m_stateBuilder ? m_stateBuilder(this, state) : nullptr;
    // A missing builder, or one that returns null for a state, falls back to the default view, so
    // callers can replace just some states.
    return view ? view : RefreshWidgetBuilders::stateBuilder(this, state);
}

void CommonRefreshSliverWidget::showToast(const QString &message)
{
    CommonToast::show(message);
}
