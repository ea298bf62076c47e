#pragma once

#include "widget/refresh/common_refresh_base.h"

#include <optional>

class QAbstractItemDelegate;
class QListView;

// How a CommonRefreshWidget is set up by its page.
struct CommonRefreshOptions
{
    bool loadmore = true;
    // false suppresses the network toasts.
    std::optional<bool> showToast;
    RefreshStateBuilder stateBuilder;
    std::function<QWidget *(QWidget *context)> stickBuilder;
    // Height of the pinned header in design units of height; 26 when absent.
    std::optional<double> stickHeaderH;
};

/**
 * A paged list of rows over a view model: a list view over the model's rows, painted by the
 * delegate, so only visible rows cost anything; with an optional header pinned above the rows.
 * Pull down to refresh, pull up past the end to load the next page (unless loadmore is off).
 * Object names: "commonRefreshList" (the list), "refreshStickHeader" (the pinned header).
 */
class CommonRefreshWidget : public CommonRefreshBase
{
    Q_OBJECT
public:
    using Options = CommonRefreshOptions;

    // The delegate paints one row; it is not owned (give it a parent).
    CommonRefreshWidget(IRefreshModel *vmodel, QAbstractItemDelegate *itemDelegate, Options options = {},
                        QWidget *parent = nullptr);

    QListView *listView() const { return m_list; }
    QWidget *stickHeader() const { return m_stick; }

protected:
    QWidget *buildStateWidget(RefreshState state) override;
    void showToast(const QString &message) override;

private:
    Options m_options;
    QListView *m_list = nullptr;
    QWidget *m_stick = nullptr;
};
