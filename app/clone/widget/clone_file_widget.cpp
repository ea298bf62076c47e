/*
 * Lets the user pick a cloud-disk folder in a sheet over the window and submits a copy of the
 * given files into it. openTransferSelector() puts the widget on a DialogRoute and waits for that
 * route's result. Taps move the view model between folders and start a refresh on m_work, and the
 * model's updated signal then renews the title, the back arrow and the list. The confirm button
 * runs doTransferImpl(), which calls close() after a successful copy; close() pops the route, so
 * the waiting caller resumes.
 */
#include "clone/widget/clone_file_widget.h"

#include "clone/internal/widget/clone_folder_delegate.h"

#include <clone_data/view_model/clone_file_view_model.h>
#include <widget/dialog/dialog_route.h>
#include <widget/loading/custom_loading.h>
#include <widget/loading/flutter_toast_limit.h>
#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_empty_widget.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/widget_style.h>

#include <kit/curves.h>
#include <kit/screen_util.h>
#include <kit/will_pop_scope.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

// A label that runs its action when released over it.
class TapLabel : public QLabel
{
public:
    using QLabel::QLabel;
    std::function<void()> onTap;

protected:
    // Accepting the press stops it from travelling on to the parent widgets.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A press that slides off the label before the release runs nothing, so the user can still
        // back out of a tap. An empty onTap is allowed.
        if (onTap && rect().contains(event->position().toPoint()))
            onTap();
    }
};

QLabel *titlePart(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    WidgetStyle::TextStyle{18, 700, WidgetStyle::Palette::kText}.apply(label);
    return label;
}

}  // namespace

QCoro::Task<void> CloneFileWidget::openTransferSelector(QWidget *context, LoginState *login, QList<NasFile> files)
{
    // Without a window to cover, or with nothing to copy, the call completes at once and no sheet
    // is built.
    QWidget *window = context ? context : ModuleWindow::get();
    if (!window || files.isEmpty())
        co_return;
    auto *sheet = new CloneFileWidget(files, login);
    // The widget takes the window's whole size, not just the visible sheet's, so presses on the
    // strip above m_sheet land on this widget and end in its mousePressEvent().
    sheet->setFixedSize(window->size());
    DialogRoute::Options options;
    options.barrierColor = COLOR_BARRIER_DEFAULT;
    options.barrierDismissible = false;
    options.durationMs = kTransitionMs;
    QPointer<DialogRoute> route = DialogRoute::open(sheet, options, window);
    if (!route)
        co_return;
    // Resumes when the route gives its result, for instance after close() has popped it. The sheet
    // is not touched after this point.
    co_await route->result();
}

// Takes the pointer by value, so the coroutine holds its own guarded copy. A sheet that is already
// gone counts as not kept, and the answer is true: the pop may go on. Below the root
// handleWindowPop() climbs one folder and returns true, which turns into false here.
QCoro::Task<bool> CloneFileWidget::allowSystemBack(QPointer<CloneFileWidget> sheet)
{
    const bool kept = sheet && sheet->handleWindowPop();
    co_return !kept;
}

CloneFileWidget::CloneFileWidget(QList<NasFile> files, LoginState *login, QWidget *parent)
    : QWidget(parent), m_files(std::move(files)), m_vmodel(new CloneFileViewModel(login, this))
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("cloneFileWidget"));
    // The sheet's pop guard: the system back climbs one folder and closes the sheet only at the root.
    QPointer<CloneFileWidget> guarded(this);
    // The callback captures the QPointer instead of this, so a call that comes after the sheet's
    // end finds null and not a dangling pointer.
    auto *guard = new kit::WillPopScope(
        nullptr, [guarded] { return allowSystemBack(guarded); }, this);
    // The guard is here for its callback alone; hidden, it neither covers the sheet nor takes its
    // mouse events.
    guard->hide();
    m_sheet = new QWidget(this);
    m_sheet->setObjectName(QStringLiteral("cloneSheet"));
    m_sheet->setAttribute(Qt::WA_StyledBackground);
    // The selector must match the object name set above. It also limits the rule to the sheet
    // itself, so the child widgets do not take over the rounded corners.
    m_sheet->setStyleSheet(
        QStringLiteral("#cloneSheet{background:white;border-top-left-radius:%1px;border-top-right-radius:%1px;}")
            .arg(6_r));
    auto *column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // App bar: back arrow (below the root), the target's name, "取消".
    auto *bar = new QWidget;
    bar->setFixedHeight(49_h);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    // The arrow sits in a holder of fixed width. When updateBar() hides the arrow at the root, the
    // holder keeps its 60_w, equal to the cancel label's width, and the title stays centred.
    auto *leading = new QWidget;
    leading->setFixedWidth(60_w);
    auto *leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    auto *back = new TapLabel;
    back->setObjectName(QStringLiteral("cloneBack"));
    back->setFixedSize(60_w, 49_h);
    back->setAlignment(Qt::AlignCenter);
    back->setPixmap(PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png")).pixmap(QSize(18_w, 18_w)));
    back->onTap = [this] { handleExit2Previous(); };
    leadingRow->addWidget(back);
    m_back = back;
    barRow->addWidget(leading);
    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    titleRow->addStretch(1);
    titleRow->addWidget(titlePart(QStringLiteral("转存到"), title));
    // The brackets are labels of their own, so shortening a long name in m_titleName cannot cut
    // off the closing one.
    titleRow->addWidget(titlePart(QStringLiteral("「"), title));
    m_titleName = titlePart(QString(), title);
    m_titleName->setObjectName(QStringLiteral("cloneTitleName"));
    titleRow->addWidget(m_titleName);
    titleRow->addWidget(titlePart(QStringLiteral("」"), title));
    titleRow->addStretch(1);
    barRow->addWidget(title, 1);
    auto *cancel = new TapLabel(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cloneCancel"));
    cancel->setFixedSize(60_w, 49_h);
    cancel->setAlignment(Qt::AlignCenter);
    TextStyle{16, 700, Palette::kAccent}.apply(cancel);
    cancel->onTap = [this] { close(); };
    barRow->addWidget(cancel);
    column->addWidget(bar);
    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    column->addWidget(rule);

    // The folders, with the pinned prompt above them.
    CommonRefreshWidget::Options options;
    options.loadmore = false;
    options.stickHeaderH = 55;
    options.stickBuilder = [](QWidget *context) -> QWidget * {
        auto *header = new QWidget(context);
        header->setAttribute(Qt::WA_StyledBackground);
        header->setStyleSheet(QStringLiteral("background:white;"));
        auto *headerColumn = new QVBoxLayout(header);
        headerColumn->setContentsMargins(15_w, 20_h, 15_w, 0);
        auto *prompt = new QLabel(QStringLiteral("选择目标文件夹："), header);
        TextStyle{14, 700, Palette::kTextSecondary}.apply(prompt);
        headerColumn->addWidget(prompt, 0, Qt::AlignLeft | Qt::AlignTop);
        headerColumn->addStretch(1);
        return header;
    };
    // The sheet shows what the listing came to: a waiting listing and a refused token code have
    // views of their own, never the empty folder's.
    options.stateBuilder = [vmodel = m_vmodel](QWidget *, RefreshState) -> QWidget * {
        switch (vmodel->listing()) {
            case CloneFileViewModel::Listing::waiting: {
                // The loading overlay above the sheet says it waits; this only keeps the empty
                // folder's view away, on the sheet's white, as the folder rows it stands for.
                auto *waiting = new QWidget;
                waiting->setObjectName(QStringLiteral("cloneListingWaiting"));
                QPalette palette = waiting->palette();
                palette.setColor(QPalette::Window, Qt::white);
                waiting->setPalette(palette);
                waiting->setAutoFillBackground(true);
                return waiting;
            }
            case CloneFileViewModel::Listing::tokenRefused: {
                auto *refused = new CommonEmptyWidget(QString::fromUtf8(CloneFileViewModel::kTokenRefusedText),
                                                      QStringLiteral("assets/images/ic_network_unavailable.png"));
                refused->setObjectName(QStringLiteral("cloneTokenRefused"));
                return refused;
            }
            default:
                return nullptr;
        }
    };
    m_list = new CommonRefreshWidget(m_vmodel, new CloneFolderDelegate(this), std::move(options));
    m_list->listView()->setStyleSheet(QStringLiteral("QListView{background:white;border:none;}"));
    connect(m_list->listView(), &QListView::clicked, this,
            [this](const QModelIndex &index) { handleItemClick(index.row()); });
    column->addWidget(m_list, 1);
    // The bar follows each update, but the list is left alone while the state is still init. The
    // state view is reset only when the listing outcome differs from the one last shown, and
    // m_listingShown must be stored after that comparison, or a change would go unnoticed.
    connect(m_vmodel, &CloneFileViewModel::updated, this, [this] {
        updateBar();
        if (m_vmodel->state() != RefreshState::init) {
            // Two outcomes share the failed state; the view follows the outcome.
            if (m_vmodel->listing() != m_listingShown)
                m_list->resetStateView();
            m_listingShown = m_vmodel->listing();
            m_list->updateState();
        }
    });

    // Bottom bar: the one button that starts the copy.
    auto *bottomRule = new QWidget;
    bottomRule->setFixedHeight(1);
    bottomRule->setAttribute(Qt::WA_StyledBackground);
    bottomRule->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
    column->addWidget(bottomRule);
    auto *bottom = new QWidget;
    bottom->setFixedHeight(69_h);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(30_w, 15_h, 30_w, 15_h);
    auto *confirm = new QPushButton(QStringLiteral("确定转存"));
    confirm->setObjectName(QStringLiteral("cloneConfirm"));
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setFont(makeFont(16_sp));
    confirm->setStyleSheet(
        QStringLiteral("QPushButton{background:#109DFF;color:white;border:none;border-radius:%1px;}").arg(8_r));
    confirm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(confirm, &QPushButton::clicked, this, [this] { m_work.start(doTransferImpl()); });
    bottomRow->addWidget(confirm);
    column->addWidget(bottom);

    // Needs m_back and m_titleName, so it can run only once the app bar has been built.
    updateBar();
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kTransitionMs);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    m_slide->setEasingCurve(kit::fastOutSlowIn());
    // Each animation step goes through place(), which also records the progress for later resizes.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { place(v.toDouble()); });
    m_slide->start();
}

CloneFileWidget::~CloneFileWidget()
{
    // The overlay is reached through static calls and is not a child of the sheet, so one still
    // showing for a refresh or a transfer has to be taken down here.
    CustomLoading::dismiss();
}

QString CloneFileWidget::lastDirSegment(const QString &name)
{
    // "a/b" gives "b", "b" stays "b", and "a/" gives the empty text, because nothing follows the
    // last slash.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? name : name.mid(slash + 1);
}

void CloneFileWidget::updateBar()
{
    // The arrow is hidden at the root, where there is no folder to climb to.
    m_back->setVisible(!m_vmodel->isRoot());
    // A missing node is titled like the root, with kRootName.
    const MvFileTreeNode *node = m_vmodel->currentNode();
    const QString name = !node || node->isRoot() ? QString::fromLatin1(MvFileTreeNode::kRootName)
                                                 : lastDirSegment(node->name(m_vmodel->folders()));
    // The name may take 35 % of the width: a sheet 410 wide gives 143 after the cut to int. With a
    // width of 0 the design width, scaled by 1_w, stands in.
    const int limit = int(width() > 0 ? width() * 0.35 : kit::ScreenUtil::kDesignSize.width() * 0.35 * 1_w);
    m_titleName->setMaximumWidth(limit);
    m_titleName->setText(QFontMetrics(m_titleName->font()).elidedText(name, Qt::ElideRight, limit));
    // The tooltip carries the full name, since the label may show a shortened one.
    m_titleName->setToolTip(name);
}

// Sets the sheet's geometry for a progress from 0 (below the bottom edge) to 1 (in place). With a
// height of 800, top is 80 and the sheet is 720 high; its y is 880 at 0, 480 at 0.5 and 80 at 1.
void CloneFileWidget::place(double progress)
{
    m_progress = progress;
    const int top = height() / 10;
    const int sheetHeight = height() - top;
    m_sheet->setGeometry(0, top + int((1.0 - progress) * height()), width(), sheetHeight);
}

void CloneFileWidget::resizeEvent(QResizeEvent *)
{
    // Reusing the stored progress keeps a resize during the slide from making the sheet jump. The
    // title limit depends on the width, so the bar is renewed too.
    place(m_progress);
    updateBar();
}

void CloneFileWidget::mousePressEvent(QMouseEvent *event)
{
    // The barrier does not close the sheet.
    event->accept();
}

void CloneFileWidget::handleItemClick(int row)
{
    // A row without an entry in the model is ignored.
    const MvDiskDirectory::Ptr entry = m_vmodel->getItem(row);
    if (!entry)
        return;
    // The model has to be in the new folder before the refresh starts, so that both the title and
    // the listing belong to the tapped one.
    m_vmodel->enter2Directory(entry->id.value_or(QString()));
    CustomLoading::show();
    m_work.start(m_vmodel->doRefresh(true));
}

void CloneFileWidget::handleExit2Previous()
{
    // When the model cannot climb, neither the overlay nor a refresh is started.
    if (!m_vmodel->exit2Previous())
        return;
    CustomLoading::show();
    m_work.start(m_vmodel->doRefresh(true));
}

// Returns true when the back step was used up by climbing a folder, and false at the root, where
// the caller may close the sheet.
bool CloneFileWidget::handleWindowPop()
{
    if (m_vmodel->isRoot())
        return false;
    handleExit2Previous();
    return true;
}

// Hides QWidget::close(): calls inside this class pop the route instead of just closing the
// widget. Outside a route it does nothing.
void CloneFileWidget::close()
{
    if (DialogRoute *route = DialogRoute::of(this))
        route->pop();
}

QCoro::Task<void> CloneFileWidget::doTransferImpl()
{
    if (!m_vmodel->currentNode())
        co_return;
    // The sheet may be destroyed while the copy is awaited. After the await the code uses locals
    // and static calls, and goes through self for anything that belongs to the sheet.
    QPointer<CloneFileWidget> self(this);
    CustomLoading::show();
    QCoro::Task<CloneFileViewModel::TransferOutcome> copying = m_vmodel->transfer(m_files);
    const CloneFileViewModel::TransferOutcome outcome = co_await std::move(copying);
    CustomLoading::dismiss();
    // This outcome ends silently: no toast, and the sheet stays open.
    if (outcome.result == CloneFileViewModel::TransferResult::nothing)
        co_return;
    FlutterToastLimit::showToastLock(outcome.message);
    // Only a finished copy closes the sheet. Other outcomes have shown their message and leave the
    // folder open.
    if (self && outcome.result == CloneFileViewModel::TransferResult::copied)
        self->close();
}
