#include "widget/refresh/common_refresh_base.h"

#include "widget/loading/custom_loading.h"
#include "widget/refresh/pull_to_refresh_view.h"
#include <core/generated/l10n.h>
#include <core/logger/log.h>
#include <protocol/file_list_const/i_refresh_model.h>

#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {
int s_firstLoadDelayMs = CommonRefreshBase::kFirstLoadDelayMs;
}  // namespace

void CommonRefreshBase::setFirstLoadDelayMs(int ms)
{
    s_firstLoadDelayMs = ms;
}

CommonRefreshBase::CommonRefreshBase(IRefreshModel *vmodel, QWidget *parent) : QWidget(parent), m_vmodel(vmodel)
{
    m_pull = new PullToRefreshView(RefreshWidgetBuilders::headerBuilder(this),
                                   RefreshWidgetBuilders::footerBuilder(this), this);
}

CommonRefreshBase::~CommonRefreshBase()
{
    // Taking the content down while this widget is whole: pages switched by the stack as it
    // empties report to the accessibility tree, which must not meet a half-destroyed parent.
    delete m_pull;
}

void CommonRefreshBase::setContent(QWidget *items, QWidget *aboveItems)
{
    m_items = items;
    m_aboveItems = aboveItems;
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("refreshContent"));
    m_stateArea = new QScrollArea(m_stack);
    m_stateArea->setObjectName(QStringLiteral("refreshStateArea"));
    m_stateArea->setWidgetResizable(true);
    m_stateArea->setFrameShape(QFrame::NoFrame);
    // The state view fills the page; the area only carries the pulls.
    m_stateArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stateArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_blank = new QWidget(m_stack);
    m_stack->addWidget(items);
    m_stack->addWidget(m_stateArea);
    m_stack->addWidget(m_blank);
    if (aboveItems)
        m_pull->body()->addWidget(aboveItems);
    m_pull->body()->addWidget(m_stack, 1);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(items))
        m_pull->watch(area);
    m_pull->watch(m_stateArea);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pull);
    m_stack->setCurrentWidget(m_blank);
    QTimer::singleShot(0, this, [this] { updateState(); });
}

void CommonRefreshBase::enablePulls(bool refresh, bool load)
{
    // The pull view is our child and dies with us, so its callbacks may hold us directly (a
    // QPointer to us released while we are being destroyed is not safe).
    m_pull->setOnRefresh(refresh ? std::function<void()>([this] { m_work.start(runLoad(true)); })
                                 : std::function<void()>());
    m_pull->setOnLoad(load ? std::function<void()>([this] { m_work.start(runLoad(false)); }) : std::function<void()>());
}

bool CommonRefreshBase::listingPending() const
{
    const RefreshState state = m_vmodel->state();
    return state == RefreshState::init || state == RefreshState::loading || m_pull->loading() || m_pull->refreshing();
}

void CommonRefreshBase::showStateView(QWidget *view)
{
    if (m_stateArea->widget() != view) {
        if (QWidget *old = m_stateArea->takeWidget())
            old->deleteLater();
        m_stateArea->setWidget(view ? view : new QWidget());
    }
    m_stack->setCurrentWidget(m_stateArea);
}

void CommonRefreshBase::updateState()
{
    ++m_builds;
    const RefreshState state = m_vmodel->state();
    if (state == RefreshState::init) {
        CustomLoading::show();
        // Every build made while the model is still in init schedules a further first load.
        QTimer::singleShot(s_firstLoadDelayMs, this, [this] { m_work.start(runLoad(true)); });
        m_stack->setCurrentWidget(m_blank);
        onInit();
        return;
    }
    if (state != RefreshState::loading) {
        CustomLoading::dismiss();
        // The model may have been reloaded without the list (a page entering another folder):
        // the footer must not keep the no-more look of the folder shown before.
        m_pull->followNoMore(m_vmodel->nomore());
    }
    // The message table is looked up only for a toast: every page of a listing rebuilds.
    if (state == RefreshState::offline)
        showToast(S(locale()).toast_network_offline());
    else if (state == RefreshState::timeout)
        showToast(S(locale()).toast_network_timeout());
    if (!m_vmodel->isEmpty()) {
        m_stack->setCurrentWidget(m_items);
        return;
    }
    // The same state keeps its view, so a rebuild does not flicker.
    if (!m_stateWidget || m_stateWidgetFor != state) {
        QWidget *view = buildStateWidget(state);
        if (!view && state != RefreshState::loading)
            view = buildStateWidget(RefreshState::empty);
        m_stateWidget = view;
        m_stateWidgetFor = state;
    }
    showStateView(m_stateWidget);
}

QCoro::Task<void> CommonRefreshBase::runLoad(bool refresh)
{
    QPointer<CommonRefreshBase> self(this);
    const quint64 buildsBefore = m_builds;
    std::function<void()> rebuild = [self] {
        if (self)
            self->updateState();
    };
    try {
        co_await m_vmodel->doRefresh(refresh, rebuild);
    } catch (const std::exception &e) {
        Log::shared().warning(QStringLiteral("refresh"),
                              QStringLiteral("list load failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::shared().warning(QStringLiteral("refresh"), QStringLiteral("list load failed"));
    }
    if (!self)
        co_return;
    updateRefreshController(refresh);
    // The load is over: whatever the model did, the overlay of the first load must not stay.
    CustomLoading::dismiss();
    if (m_builds == buildsBefore && m_vmodel->state() != RefreshState::init)
        updateState();
}

void CommonRefreshBase::updateRefreshController(bool refresh)
{
    const bool success = m_vmodel->state() == RefreshState::finish;
    if (refresh) {
        m_pull->finishRefresh(success);
        m_pull->resetLoadState();
        if (m_vmodel->nomore())
            m_pull->finishLoad(success, true);
    } else {
        m_pull->finishLoad(success, m_vmodel->nomore());
    }
}
