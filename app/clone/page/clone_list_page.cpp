/*
 * Builds the records page from a title bar and a state view, and keeps its row model in step with
 * a polling handler. The constructor wires everything up and then starts refresh(), which loads,
 * starts the poll, rebuilds the rows and picks the state to show. Later changes reach the rows
 * through the handler's changed signal without touching the state view. The list is created by a
 * callback given to the state view, while its model belongs to the page.
 */
#include "clone/page/clone_list_page.h"

#include "clone/internal/page/clone_list_cell_delegate.h"
#include "clone/internal/page/clone_list_rows.h"

#include <clone_data/view_model/clone_list_handler.h>
#include <login/repository/login_state.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/package_asset_image.h>
#include <widget/state/load_state_view.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The back control: pops the page when released over it.
class BackArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Accepting the press makes this widget receive the matching release; QWidget ignores presses
    // by default, which would pass them on to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A release outside the area cancels the tap, since the widget keeps receiving the mouse
        // while the button is held.
        if (rect().contains(event->position().toPoint()))
            navigateBack();
    }
};

}  // namespace

CloneListPage::CloneListPage(LoginState *login, std::unique_ptr<PollTimer> timer, QWidget *parent)
    : QWidget(parent)
    , m_login(login)
    , m_handler(new CloneListHandler(login, std::move(timer), this))
    , m_rows(new CloneListRows(this))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("cloneListPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#cloneListPage{background:white;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    bar->setFixedHeight(44_h);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    auto *back = new BackArea;
    back->setObjectName(QStringLiteral("cloneListBack"));
    back->setFixedWidth(70_w);
    back->setCursor(Qt::PointingHandCursor);
    auto *backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(15_w, 0, 0, 0);
    auto *arrow = new QLabel;
    arrow->setFixedSize(17_w, 17_w);
    arrow->setPixmap(PackageAssetImage(QStringLiteral("assets/images/icon_back.png")).pixmap(QSize(17_w, 17_w)));
    backRow->addWidget(arrow, 0, Qt::AlignLeft | Qt::AlignVCenter);
    barRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("我的转存"));
    title->setObjectName(QStringLiteral("cloneListTitle"));
    title->setAlignment(Qt::AlignCenter);
    TextStyle{17, 700, Palette::kText}.apply(title);
    barRow->addWidget(title, 1);
    // An empty widget as wide as the back control, so that the title between them is centred on
    // the page and not just in the remaining space.
    auto *balance = new QWidget;
    balance->setFixedWidth(70_w);
    barRow->addWidget(balance);
    column->addWidget(bar);

    QPointer<CloneListPage> self(this);
    // The second callback is the retry: it loads again within m_work, after checking that the page
    // still exists.
    m_loadStateView = new LoadStateView([this](QWidget *context) { return buildContent(context); },
                                        [self] {
                                            if (self)
                                                self->m_work.start(self->refresh());
                                        });
    column->addWidget(m_loadStateView, 1);
    m_loadStateView->setState(LoadState::loading);

    // Connected before the first load starts, so no change signalled by the handler during loading
    // is missed.
    connect(m_handler, &CloneListHandler::changed, this, [this] { m_rows->rebuild(*m_handler); });
    m_work.start(refresh());
}

CloneListPage::~CloneListPage()
{
    // The handler is a child and is deleted only later, in the QWidget base destructor, so polling
    // is stopped here while the page's members are still whole.
    m_handler->stopPolling();
}

QWidget *CloneListPage::buildContent(QWidget *context)
{
    auto *list = new QListView(context);
    list->setObjectName(QStringLiteral("cloneRecordList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QListView{background:white;border:none;}"));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Headers, footers and rows have different heights.
    list->setUniformItemSizes(false);
    // The list is passed as parent because the delegate casts its parent to a view to repaint it
    // and to watch its rows; it also ties the delegate's lifetime to the list.
    list->setItemDelegate(new CloneListCellDelegate(m_login, list));
    // The view does not take ownership of the model, so the rows outlive any single list widget.
    list->setModel(m_rows);
    return list;
}

QCoro::Task<void> CloneListPage::refresh()
{
    QPointer<CloneListPage> self(this);
    QCoro::Task<bool> loading = m_handler->refreshData();
    const bool loaded = co_await std::move(loading);
    // The page may be deleted while the load is pending, so no member may be used before this
    // check.
    if (!self)
        co_return;
    // Polling starts even when the load failed, so later polls can still bring in records.
    m_handler->startPolling();
    // The rows are filled before the state changes, so the list never appears with outdated
    // entries.
    m_rows->rebuild(*m_handler);
    // A failed load comes first: it shows the disconnected state even if the handler holds
    // records. The empty state therefore needs a load that succeeded with no records.
    m_loadStateView->setState(!loaded                          ? LoadState::disconnected
                              : m_handler->records().isEmpty() ? LoadState::empty
                                                               : LoadState::success);
    // The next frame applies the state; the view shown now covers the state view whole.
    m_loadStateView->update();
    if (QWidget *shown = m_loadStateView->current())
        shown->update();
    emit refreshed();
}
