#pragma once

#include "widget/refresh/refresh_widget_builders.h"

#include <http/request_scope.h>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class IRefreshModel;
class PullToRefreshView;
class QScrollArea;
class QStackedWidget;

/**
 * What both refreshable lists share: the pull list with its header and footer, the first load
 * 300 ms after a build in `init` (with the loading overlay), refresh and paging through the model,
 * the state views and network toasts, and finishing the header and footer by the model's state.
 *
 * updateState() is the list's build: the model calls it through doRefresh's callback, and a page
 * calls it when it rebuilds. Once a load has ended the loading overlay is gone, whatever state the
 * model was left in, and an exception from the model ends the load as a failure.
 */
class CommonRefreshBase : public QWidget
{
    Q_OBJECT
    // A load runs: the first one, a refresh or the next page (the demo's steps wait for none).
    Q_PROPERTY(bool listingPending READ listingPending)
public:
    static constexpr int kFirstLoadDelayMs = 300;
    ~CommonRefreshBase() override;

    // The wait before a first load, kFirstLoadDelayMs unless a harness that opens many pages sets
    // it shorter. UI-loop only.
    static void setFirstLoadDelayMs(int ms);

    void updateState();
    // The next build makes its state view anew (a view that depends on more than the state, such
    // as the folder shown, changed).
    void resetStateView() { m_stateWidgetFor.reset(); }

    PullToRefreshView *pullView() const { return m_pull; }
    bool listingPending() const;
    // The view shown while the model is empty, or none.
    QWidget *stateWidget() const { return m_stateWidget; }
    // The model the list shows.
    IRefreshModel *vmodel() const { return m_vmodel; }

protected:
    CommonRefreshBase(IRefreshModel *vmodel, QWidget *parent);

    // Called once by the subclass after it has set itself up; the first build follows on the loop.
    void setContent(QWidget *items, QWidget *aboveItems);
    virtual QWidget *buildStateWidget(RefreshState state) = 0;
    virtual void showToast(const QString &message) = 0;
    virtual void onInit() {}
    void enablePulls(bool refresh, bool load);

private:
    QCoro::Task<void> runLoad(bool refresh);
    void updateRefreshController(bool refresh);
    void showStateView(QWidget *view);

    IRefreshModel *m_vmodel;
    PullToRefreshView *m_pull = nullptr;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_stateArea = nullptr;
    QWidget *m_blank = nullptr;
    QWidget *m_items = nullptr;
    QWidget *m_aboveItems = nullptr;
    QPointer<QWidget> m_stateWidget;
    std::optional<RefreshState> m_stateWidgetFor;
    // Bumped by every build, so a load knows whether the model asked for one.
    quint64 m_builds = 0;
    RequestScope m_work;
};
