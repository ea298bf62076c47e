/*
 * Keeps a small window of picture pages around the notifier's index and lays the shades and the
 * bottom bar over the page shown. A swipe only moves the index; the notifier's changed signal runs
 * sync(), which drops pages out of reach, builds missing ones and switches the visible one. Pages
 * are keyed by view model, not position, so each stays with its picture when a deletion shifts the
 * list. The bar's buttons start coroutines that check the network and then emit a request with the
 * index, leaving the work itself to the receiver.
 */
#include "viewer/internal/photo_browser/photo_item_container.h"

#include "viewer/internal/photo_browser/photo_bar_button.h"
#include "viewer/internal/photo_browser/photo_item_widget.h"
#include "viewer/internal/photo_browser/photo_shade.h"
#include "viewer/internal/photo_browser/zoomable_image_view.h"

#include <login/repository/login_state.h>
#include <photo/photo_preview_notifier.h>
#include <photo/photo_view_model.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/margin_widget.h>
#include <widget/package_asset_image.h>

#include <kit/screen_util.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QToolButton>

#include <cstdlib>

namespace {
const QString kNoNetwork = QStringLiteral("网络不给力，请重试");
constexpr int kTopShadeHeight = 56;
// Pages built ahead in the direction of the last swipe: the next one shows at once, and the ones
// after it are decoding while a quick swipe reaches them (downloading only where the network allows).
constexpr int kPagesAhead = 2;
}  // namespace

PhotoItemContainer::PhotoItemContainer(PhotoPreviewNotifier *notifier, bool canOperate, QWidget *parent)
    : QWidget(parent)
    , m_notifier(notifier)
    , m_canOperate(canOperate)
    , m_topShade(new PhotoShade(0.5, 0.0, this))
    , m_bottomBar(new QWidget(this))
    , m_bottomShade(new PhotoShade(0.0, 0.8, m_bottomBar))
{
    setObjectName(QStringLiteral("photoItemContainer"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_topShade->setObjectName(QStringLiteral("photoTopShade"));
    m_bottomBar->setObjectName(QStringLiteral("photoBottomBar"));

    auto *row = new QHBoxLayout(m_bottomBar);
    row->setContentsMargins(0, kit::ScreenUtil::h(10), 0, 0);
    row->setSpacing(kit::ScreenUtil::w(74));
    row->addStretch();
    QToolButton *download =
        buildBottomItem(QStringLiteral("下载"), QStringLiteral("assets/images/photo/ic_photo_download.png"),
                        QStringLiteral("photoDownload"));
    QToolButton *remove =
        buildBottomItem(QStringLiteral("删除"), QStringLiteral("assets/images/photo/ic_photo_delete.png"),
                        QStringLiteral("photoDelete"));
    QToolButton *more =
        buildBottomItem(QStringLiteral("更多"), QStringLiteral("assets/images/download/icon_bottom_share.png"),
                        QStringLiteral("photoMore"));
    row->addWidget(download, 0, Qt::AlignTop);
    row->addWidget(remove, 0, Qt::AlignTop);
    row->addWidget(more, 0, Qt::AlignTop);
    row->addStretch();
    connect(download, &QToolButton::clicked, this, [this] { m_work.start(onDownload()); });
    connect(remove, &QToolButton::clicked, this, [this] { m_work.start(onDelete()); });
    connect(more, &QToolButton::clicked, this, [this] { m_work.start(onShare()); });

    if (m_notifier)
        connect(m_notifier, &PhotoPreviewNotifier::changed, this, &PhotoItemContainer::sync);
    setBarsVisible(true);
    sync();
}

QToolButton *PhotoItemContainer::buildBottomItem(const QString &label, const QString &icon, const QString &objectName)
{
    auto *item = new PhotoBarButton(m_bottomBar);
    item->setObjectName(objectName);
    item->setText(label);
    item->setIcon(PackageAssetImage(icon).icon());
    const int side = kit::ScreenUtil::w(36);
    item->setIconSize(QSize(side, side));
    item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    item->setCursor(Qt::PointingHandCursor);
    QFont font = item->font();
    font.setPixelSize(kit::ScreenUtil::sp(11));
    item->setFont(font);
    item->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; background: transparent; "
                                       "padding: 0px; spacing: %1px; }")
                            .arg(kit::ScreenUtil::h(8)));
    return item;
}

void PhotoItemContainer::setBarsVisible(bool visible)
{
    m_barsVisible = visible;
    // Without the right to operate, both stay hidden whatever is asked, so a tap on the picture
    // cannot bring them up. The bottom shade is a child of the bar and goes with it.
    m_topShade->setVisible(m_canOperate && visible);
    m_bottomBar->setVisible(m_canOperate && visible);
}

void PhotoItemContainer::showNext(int direction)
{
    if (!m_notifier)
        return;
    const int next = m_notifier->index() + direction;
    // Paging does not wrap: with 5 pictures, a step back from 0 or forward from 4 does nothing and
    // leaves the direction as it was.
    if (next < 0 || next >= m_notifier->count())
        return;
    filePrint(QStringLiteral("current select pageIndex is ") + QString::number(next));
    // Set before the index, because the change that follows runs sync(), which keeps and builds
    // pages along this direction.
    m_direction = direction > 0 ? 1 : -1;
    m_notifier->setIndex(next);
}

PhotoItemWidget *PhotoItemContainer::pageAt(int position) const
{
    // Null when the position has no model or its page is not built.
    PhotoViewModel *model = m_notifier ? m_notifier->at(position) : nullptr;
    return model ? m_pages.value(model) : nullptr;
}

bool PhotoItemContainer::isKept(int distance) const
{
    // Measured along the last swipe: after a swipe back, with m_direction -1, the page at distance
    // -2 counts as 2 ahead and stays, while the one at +2 counts as -2 and goes. One behind, the
    // shown one and two ahead make four pages at most.
    const int ahead = distance * m_direction;
    return ahead >= -1 && ahead <= kPagesAhead;
}

void PhotoItemContainer::sync()
{
    if (!m_notifier)
        return;
    const int index = m_notifier->index();
    PhotoViewModel *model = m_notifier->at(index);
    // Pages of pictures deleted or out of reach go; the neighbours stay for a quick swipe back.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        // A model no longer in the list gives -1, which is how the page of a deleted picture is
        // found.
        const int position = int(m_notifier->models().indexOf(it.key()));
        if (position < 0 || !isKept(position - index)) {
            // Qt repaints the area a destroyed child had, shown or not: a page that goes has none.
            it.value()->hide();
            it.value()->setGeometry(QRect());
            // Not deleted at once: a swipe on this very page can lead here through showNext(), and
            // the page has to outlive its own signal.
            it.value()->deleteLater();
            if (it.value() == m_current)
                m_current = nullptr;
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    // The page shown first, then the ones ahead and behind, built hidden so their pictures load
    // and decode while this one is looked at and the next swipes show at once.
    for (int step = 0; step <= kPagesAhead + 1; ++step) {
        // Steps 0 to 2 go ahead and step 3 goes one back. From index 5 the order is 5, 6, 7, 4
        // after a swipe forward and 5, 4, 3, 6 after a swipe back, the same positions that
        // isKept() spares.
        const int position = step <= kPagesAhead ? index + step * m_direction : index - m_direction;
        PhotoViewModel *at = m_notifier->at(position);
        if (!at || m_pages.contains(at))
            continue;
        auto *page = new PhotoItemWidget(at, this);
        page->setGeometry(rect());
        page->hide();
        connect(page, &PhotoItemWidget::swiped, this, &PhotoItemContainer::showNext);
        connect(page, &PhotoItemWidget::tapped, this, &PhotoItemContainer::tapped);
        m_pages.insert(at, page);
    }
    // Null when the index has no model, as in an empty gallery; the loop below then hides whatever
    // pages are left.
    m_current = model ? m_pages.value(model) : nullptr;
    for (PhotoItemWidget *page : std::as_const(m_pages)) {
        if (page != m_current) {
            page->setActive(false);
            page->hide();
        }
    }
    if (m_current) {
        m_current->show();
        // A shown page asks for its repaint a turn later; asked now, it joins this change's
        // repaint rather than painting the whole page a second time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        m_current->view()->resetZoom();
        m_current->setActive(true);
    }
    layoutChildren();
}

void PhotoItemContainer::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void PhotoItemContainer::layoutChildren()
{
    // Hidden pages are sized too, so a page already fills the area when a swipe shows it.
    for (PhotoItemWidget *page : std::as_const(m_pages)) page->setGeometry(rect());
    m_topShade->setGeometry(0, 0, width(), kTopShadeHeight);
    const int barHeight = kit::ScreenUtil::h(110);
    m_bottomBar->setGeometry(0, height() - barHeight, width(), barHeight);
    m_bottomShade->setGeometry(m_bottomBar->rect());
    // New children lie on top of their siblings, so pages built in sync() would cover the bars
    // until these are raised again. The shade is lowered inside its own bar to stay behind the
    // buttons.
    m_bottomShade->lower();
    m_topShade->raise();
    m_bottomBar->raise();
}

QCoro::Task<> PhotoItemContainer::onDownload()
{
    QPointer<PhotoItemContainer> self(this);
    // Read before the wait, so the request names the picture shown at the tap even if the user
    // swipes on during the network check.
    const int index = m_notifier ? m_notifier->index() : -1;
    const bool online = co_await checkNetwork(kNoNetwork);
    // The container can be destroyed during the wait, so self is tested before the signal is
    // emitted.
    if (self && online)
        emit downloadRequested(index);
}

QCoro::Task<> PhotoItemContainer::onShare()
{
    QPointer<PhotoItemContainer> self(this);
    const int index = m_notifier ? m_notifier->index() : -1;
    const bool online = co_await checkNetwork(kNoNetwork);
    if (self && online)
        emit shareRequested(index);
}

QCoro::Task<> PhotoItemContainer::onDelete()
{
    QPointer<PhotoItemContainer> self(this);
    const int index = m_notifier ? m_notifier->index() : -1;
    const LoginState *login = m_notifier ? m_notifier->login() : nullptr;
    // Tested first because it needs no wait: a suspended account is refused before the network is
    // checked or the user is asked.
    if (login && login->isSuspended()) {
        showToast(QStringLiteral("已停机，无法删除"));
        co_return;
    }
    const bool online = co_await checkNetwork(kNoNetwork);
    if (!self || !online)
        co_return;
    auto *prompt = new CommonPromptWidget(std::nullopt, QStringLiteral("确定要删除当前图片吗？"),
                                          QStringLiteral("删除"), QStringLiteral("取消"));
    QPointer<DialogRoute> route = DialogRoute::open(new MarginWidget(prompt), DialogRoute::Options{}, window());
    if (!route)
        co_return;
    route->setObjectName(QStringLiteral("photoDeleteDialog"));
    const QVariant confirmed = co_await route->result();
    // The dialog waits for the user as long as it takes, and the container may be gone when the
    // answer comes.
    if (!self)
        co_return;
    // The type is tested as well as the value, since toBool() would also accept a number such as
    // 1; only a real true deletes.
    if (confirmed.typeId() == QMetaType::Bool && confirmed.toBool())
        emit deleteRequested(index);
}
