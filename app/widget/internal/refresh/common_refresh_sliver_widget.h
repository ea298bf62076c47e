#pragma once

#include "widget/refresh/common_refresh_base.h"

class QAbstractScrollArea;

/**
 * The refreshable list for pages that compose their own content (headers, grids, groups) in a
 * scroll area of their own. Loading the next page is always on; pull-down refresh can be switched
 * off, and the first load still runs then.
 */
class CommonRefreshSliverWidget : public CommonRefreshBase
{
    Q_OBJECT
public:
    // The content is taken over; stateBuilder must be given.
    CommonRefreshSliverWidget(IRefreshModel *vmodel, RefreshStateBuilder stateBuilder, QAbstractScrollArea *content,
                              bool refresh = true, QWidget *parent = nullptr);

    QAbstractScrollArea *content() const { return m_content; }

protected:
    QWidget *buildStateWidget(RefreshState state) override;
    void showToast(const QString &message) override;

private:
    RefreshStateBuilder m_stateBuilder;
    QAbstractScrollArea *m_content;
};
