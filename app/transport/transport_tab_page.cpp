/*
 * Builds the tabbed transfer page and keeps its title, buttons, tab row and delete bar in step
 * with one shared selection record. Taps change m_state first, then updateChildState passes the
 * mode to the showing tab and refreshChrome redraws the controls from the record. The lists report
 * back through one callback with a count and an all-selected flag. Deletion is a coroutine that
 * asks first, then lets the showing tab do the work while m_deleting holds the tab row still. The
 * network banner runs apart from this, driven by the SMB listener and one reversible animation.
 */
#include "transport/transport_tab_page.h"

#include "transport/internal/download_list_page.h"
#include "transport/internal/upload_tab_widget.h"

#include <core/smb/smb_state_listener.h>
#include <session/session.h>
#include <kit/navigator.h>
#include <kit/screen_util.h>
#include <platform/platform_os.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// The order must match m_tabs and the stack's pages, since one index serves all three. The last
// title is used only where tabCount() is 3.
const QString kTitles[] = {QStringLiteral("下载列表"), QStringLiteral("上传列表"), QStringLiteral("保存到相册")};

// Starts from zero margins and spacing; callers that need margins set them on the returned layout
// afterwards.
QVBoxLayout *column(QWidget *host)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A bar whose every tap runs one action.
class TapBar : public QWidget
{
public:
    TapBar(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {}

protected:
    // Runs the action only when the release lands inside the bar, so dragging off before letting
    // go cancels the tap.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};
}  // namespace

TransportTabPage::TransportTabPage(Session *session, int initialIndex, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("transportTabPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#transportTabPage{background:white;}"));
    // An index without a tab falls back to the first one: 2 is kept where there are three tabs but
    // becomes 0 where there are two.
    m_state.index = (initialIndex >= 0 && initialIndex < tabCount()) ? initialIndex : 0;

    auto *layout = column(this);
    layout->addWidget(buildAppBar());
    layout->addWidget(buildFloatingBar());
    layout->addWidget(buildTabBar());

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("transferContents"));
    const auto callback = [this](int count, bool all) { selectCallback(count, all); };
    m_tabs[0] = new DownloadListPage(session, DownloadListTarget::storage, callback, m_stack);
    m_tabs[1] = new UploadTabWidget(session, callback, m_stack);
    m_stack->addWidget(m_tabs[0]);
    m_stack->addWidget(m_tabs[1]);
    // With two tabs m_tabs[2] stays null, and tab(2) then returns null instead of a page.
    if (tabCount() > 2) {
        m_tabs[2] = new DownloadListPage(session, DownloadListTarget::album, callback, m_stack);
        m_stack->addWidget(m_tabs[2]);
    }
    layout->addWidget(m_stack, 1);
    layout->addWidget(buildBottomNavi());

    // refreshChrome touches the title, both bar buttons, the tab buttons and the delete bar
    // without null checks, so it must come after the build calls above.
    m_stack->setCurrentIndex(m_state.index);
    refreshChrome();
    if (session) {
        m_smb = &session->smb();
        connect(m_smb, &SMBStateListener::changed, this, &TransportTabPage::onSmbChanged);
    }
    // The signal only tells of later changes. This call unfolds the banner when the connection is
    // already up, and does nothing when it is not, since the scale is still 0.
    onSmbChanged();
}

// The animation is a child object and outlives this body, while its handler writes m_scale and
// resizes the banner. Stopping it here ends those calls before the members go.
TransportTabPage::~TransportTabPage()
{
    m_animationController->stop();
}

int TransportTabPage::tabCount() const
{
    // The album tab exists on iOS only.
    return platform::Platform::isAndroid() ? 2 : 3;
}

QStringList TransportTabPage::getTabList() const
{
    QStringList titles;
    for (int i = 0; i < tabCount(); ++i) titles << kTitles[i];
    return titles;
}

// The bound is the size of the array, not tabCount(), so callers must still expect null for a tab
// that was not built.
TransferTab *TransportTabPage::tab(int index) const
{
    return index >= 0 && index < 3 ? m_tabs[index].data() : nullptr;
}

QWidget *TransportTabPage::buildAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("transferAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#transferAppBar{background:white;}"));
    bar->setFixedHeight(44);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_leading = new QPushButton(bar);
    m_leading->setObjectName(QStringLiteral("transferLeading"));
    m_leading->setFixedWidth(70);
    m_leading->setFlat(true);
    m_leading->setIconSize(QSize(17, 17));
    m_leading->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background:white;text-align:left;"
                       "padding-left:15px;color:#109DFF;font-size:16px;font-weight:700;}"));
    connect(m_leading, &QPushButton::clicked, this, &TransportTabPage::onLeadingTapped);

    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("transferTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color:#222222;font-size:17px;font-weight:700;"));

    m_action = new QPushButton(bar);
    m_action->setObjectName(QStringLiteral("transferAction"));
    m_action->setFixedWidth(70);
    m_action->setFlat(true);
    m_action->setIconSize(QSize(17, 17));
    m_action->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background:white;text-align:right;"
                       "padding-right:15px;color:#109DFF;font-size:16px;font-weight:700;}"));
    connect(m_action, &QPushButton::clicked, this, &TransportTabPage::onActionTapped);

    row->addWidget(m_leading);
    row->addWidget(m_title, 1);
    row->addWidget(m_action);
    return bar;
}

QWidget *TransportTabPage::buildFloatingBar()
{
    // The banner unfolds in height; its own bottom spacing folds with it.
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("smbBanner"));
    // Starts folded. The maximum height is the only thing the animation changes, so the layout
    // below can keep its full-size metrics.
    m_banner->setMaximumHeight(0);
    auto *layout = column(m_banner);
    layout->setContentsMargins(0, 0, 0, 10_h);
    auto *text = new QLabel(QStringLiteral("当前Kestrobel网络，智享极速传输"), m_banner);
    text->setObjectName(QStringLiteral("smbBannerText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFixedHeight(28_h);
    text->setContentsMargins(15_w, 0, 15_w, 0);
    text->setStyleSheet(
        QStringLiteral("background:#FFE5B9;color:#EDAF6D;font-size:%1px;").arg(int(kit::ScreenUtil::sp(14) + 0.5)));
    layout->addWidget(text);

    m_animationController = new QVariantAnimation(this);
    m_animationController->setDuration(200);
    m_animationController->setStartValue(0.0);
    m_animationController->setEndValue(1.0);
    QEasingCurve easeIn(QEasingCurve::BezierSpline);
    easeIn.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    m_animationController->setEasingCurve(easeIn);
    // Maps progress to height, rounding to the nearest pixel: if the full height were 38, a scale
    // of 0.25 would give 9.5 + 0.5 = 10. m_scale is stored so that onSmbChanged can tell at which
    // end the banner rests.
    connect(m_animationController, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toDouble();
        const int full = 28_h + 10_h;
        m_banner->setMaximumHeight(int(full * m_scale + 0.5));
    });
    return m_banner;
}

// Moves the banner towards the state the listener reports now, not by the number of signals, so
// repeated signals for the same state change nothing.
void TransportTabPage::onSmbChanged()
{
    // m_smb is null without a session and once the listener is destroyed; both count as not
    // connected.
    const bool connected = m_smb && m_smb->isConnected();
    const auto direction = connected ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
    // Turning a running animation round lets it go back from its present height, where a fresh
    // start would jump to one end.
    if (m_animationController->state() == QAbstractAnimation::Running) {
        m_animationController->setDirection(direction);
        return;
    }
    // Already at the wanted end. Without this return, start() would begin from the opposite end,
    // so a second "connected" signal at scale 1 would fold the banner at once and unfold it again.
    if (connected ? m_scale >= 1.0 : m_scale <= 0.0)
        return;
    // The direction has to be set before start(), which picks the starting end from it: 0 when
    // going forward, the full duration when going backward.
    m_animationController->setDirection(direction);
    m_animationController->start();
}

QWidget *TransportTabPage::buildTabBar()
{
    auto *outer = new QWidget(this);
    auto *outerLayout = column(outer);
    outerLayout->setContentsMargins(15, 0, 15, 12);
    auto *box = new QWidget(outer);
    box->setObjectName(QStringLiteral("transferTabBar"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedHeight(46);
    box->setStyleSheet(
        QStringLiteral("#transferTabBar{background:#F2F3F4;border-radius:10px;}"
                       "QPushButton{border:none;border-radius:7px;background:transparent;color:#AFB3BF;font-size:14px;"
                       "font-weight:400;}"
                       "QPushButton:checked{background:white;color:#222222;font-weight:600;}"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    for (int i = 0; i < tabCount(); ++i) {
        auto *button = new QPushButton(kTitles[i], box);
        button->setObjectName(QStringLiteral("transferTab%1").arg(i));
        // A checkable button flips itself on a click and the buttons are not made exclusive, so
        // refreshChrome has to set the checked state of the whole row after each tap.
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QPushButton::clicked, this, [this, i] { onTabTapped(i); });
        m_tabButtons << button;
        row->addWidget(button, 1);
    }
    outerLayout->addWidget(box);
    return outer;
}

QWidget *TransportTabPage::buildBottomNavi()
{
    // A tap on the bar around the button deletes just as the button does. Both run the task in
    // m_work, and deleteSelected itself turns away taps with nothing selected.
    m_bottomBar = new TapBar([this] { m_work.start(deleteSelected()); }, this);
    m_bottomBar->setObjectName(QStringLiteral("transferDeleteBar"));
    m_bottomBar->setAttribute(Qt::WA_StyledBackground);
    m_bottomBar->setStyleSheet(QStringLiteral("#transferDeleteBar{background:white;border-top:1px solid #DDDDDD;}"));
    m_bottomBar->setFixedHeight(70_h);
    auto *layout = column(m_bottomBar);
    layout->setContentsMargins(30, 1 + 7, 30, 0);
    m_deleteButton = new QPushButton(m_bottomBar);
    m_deleteButton->setObjectName(QStringLiteral("transferDeleteButton"));
    m_deleteButton->setFixedHeight(40_h);
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { m_work.start(deleteSelected()); });
    layout->addWidget(m_deleteButton);
    layout->addStretch(1);
    m_bottomBar->hide();
    return m_bottomBar;
}

// Derives the controls from m_state alone, so it can be called at any time after construction and
// as often as needed. Call it after the state is written, not before.
void TransportTabPage::refreshChrome()
{
    const bool select = m_state.isSelectMode;
    if (select) {
        m_title->setText(m_state.count > 0 ? QStringLiteral("选择了%1个文件").arg(m_state.count)
                                           : QStringLiteral("选择文件"));
        // The same two buttons serve both modes, with a text in one and an icon in the other, so
        // each branch clears what the other one set.
        m_leading->setIcon(QIcon());
        m_leading->setText(QStringLiteral("取消"));
        m_action->setIcon(QIcon());
        m_action->setText(m_state.selectedAll ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    } else {
        m_title->setText(QStringLiteral("传输列表"));
        m_leading->setText(QString());
        m_leading->setIcon(PackageAssetImage(QStringLiteral("assets/images/icon_back.png")).icon());
        m_action->setText(QString());
        m_action->setIcon(PackageAssetImage(QStringLiteral("assets/images/download/icon_select_mode.png")).icon());
    }
    for (int i = 0; i < m_tabButtons.size(); ++i) m_tabButtons[i]->setChecked(i == m_state.index);
    m_bottomBar->setVisible(select);
    m_deleteButton->setText(QStringLiteral("删除(%1)").arg(m_state.count));
    m_deleteButton->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-radius:10px;color:white;font-size:16px;background:%1;}")
            .arg(m_state.count > 0 ? QStringLiteral("#109DFF") : QStringLiteral("#CFD1D3")));
}

// A count of -1 is not a count but a tab's request to enter or leave selection mode; selectedAll
// is ignored then. Other values are stored as reported, 0 included.
void TransportTabPage::selectCallback(int count, bool selectedAll)
{
    if (count == -1) {
        toggleMode();
        return;
    }
    m_state.count = count;
    m_state.selectedAll = selectedAll;
    refreshChrome();
}

// Flips only the mode flag; count and selectedAll are written by selectCallback and changeMode.
// The flag must change before updateChildState, which reads it.
void TransportTabPage::toggleMode()
{
    m_state.isSelectMode = !m_state.isSelectMode;
    updateChildState();
    refreshChrome();
}

// Starts the new tab with a clean record, out of selection mode and with nothing counted. The
// index is not checked here, so it must belong to a tab that exists.
void TransportTabPage::changeMode(int index)
{
    m_state = SelectState{index, false, 0, false};
    m_stack->setCurrentIndex(index);
    updateChildState();
    refreshChrome();
}

void TransportTabPage::updateChildState()
{
    if (TransferTab *showing = tab(m_state.index))
        showing->updateSelectState(m_state.isSelectMode);
}

void TransportTabPage::selectAll(int index, bool selected)
{
    if (TransferTab *t = tab(index))
        t->selectAll(selected);
}

void TransportTabPage::onTabTapped(int index)
{
    // In selection mode the tab stays where it is.
    if (m_state.isSelectMode || m_deleting) {
        // The tapped button has already checked itself. With tab 0 showing and button 1 tapped,
        // both would look chosen until this puts the check marks back by index.
        refreshChrome();
        return;
    }
    changeMode(index);
}

// Acts as cancel in selection mode and as back otherwise, so leaving the page from selection mode
// takes two taps.
void TransportTabPage::onLeadingTapped()
{
    if (m_state.isSelectMode) {
        toggleMode();
        return;
    }
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pop();
}

void TransportTabPage::onActionTapped()
{
    // Asks for the opposite of the last reported state. selectedAll is not changed here; it
    // follows when the tab reports through selectCallback.
    if (m_state.isSelectMode)
        selectAll(m_state.index, !m_state.selectedAll);
    else
        toggleMode();
}

// Runs in three steps with a wait in between: confirm, delete through the showing tab, leave
// selection mode. The page may be destroyed during either wait, so self is tested after each one
// before members are used.
QCoro::Task<> TransportTabPage::deleteSelected()
{
    if (m_state.count == 0 || m_deleting)
        co_return;
    QPointer<TransportTabPage> self(this);
    QPointer<DialogRoute> route =
        DialogRoute::open(new CommonPromptWidget(QStringLiteral("确定要删除选中的文件记录吗？"), std::nullopt,
                                                 QStringLiteral("删除"), QStringLiteral("取消")),
                          DialogRoute::Options{});
    if (!route)
        co_return;
    const QVariant answer = co_await route->result();
    // Only a real boolean true confirms. A dialog closed without an answer gives a value of
    // another type, which counts as no.
    if (!self || !(answer.typeId() == QMetaType::Bool && answer.toBool()))
        co_return;
    // Set only after the confirmation, so a cancelled dialog leaves nothing to undo. While it is
    // true, onTabTapped refuses to switch and a further deleteSelected returns at once.
    m_deleting = true;
    CustomLoading::show();
    QPointer<TransferTab> showing = tab(m_state.index);
    if (showing)
        co_await showing->deleteAllSelected();
    hideLoading();
    if (!self)
        co_return;
    // Cleared before the mode is toggled, so the tab row works again as soon as the page is back
    // in its normal mode.
    m_deleting = false;
    toggleMode();
}

void TransportTabPage::hideLoading()
{
    CustomLoading::dismiss();
}
