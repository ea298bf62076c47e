/*
 * Queues state changes and swaps the body's one state view after a paint. setState() only adds to
 * the queue; a paint of this widget, or of the current state view seen through the event filter,
 * starts a zero timer that empties the queue and builds a view for each changed state. The retry
 * button only runs the callback, so the callback's owner has to set the next state.
 */
#include "widget/state/load_state_view.h"

#include "widget/loading/custom_loading.h"
#include "widget/package_asset_image.h"

#include <kit/screen_util.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

LoadStateView::LoadStateView(std::function<QWidget *(QWidget *)> builder, std::function<void()> onRetry,
                             QWidget *parent)
    : QWidget(parent), m_builder(std::move(builder)), m_onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("loadStateView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void LoadStateView::setState(LoadState state)
{
    // Nothing changes now and no frame is asked for: the value waits for the next frame.
    m_pending.append(state);
}

void LoadStateView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    applyAfterFrame();
}

bool LoadStateView::eventFilter(QObject *watched, QEvent *event)
{
    // A state view covers this one whole, and Qt then paints only the state view: its frame is
    // this view's frame too.
    if (watched == m_current && event->type() == QEvent::Paint)
        applyAfterFrame();
    return QWidget::eventFilter(watched, event);
}

void LoadStateView::applyAfterFrame()
{
    // Several paints may come before the timer runs; the flag makes them share one pass over the
    // queue.
    if (m_pending.isEmpty() || m_applyQueued)
        return;
    m_applyQueued = true;
    // After the frame, every value assigned before it is applied in order.
    QTimer::singleShot(0, this, [this] {
        m_applyQueued = false;
        // The queue is taken out before anything is applied, so a setState() called by the builder
        // goes into a fresh list and waits for the next frame instead of changing the list being
        // walked.
        const QList<LoadState> pending = std::exchange(m_pending, {});
        for (LoadState s : pending) applyLoadState(s);
    });
}

void LoadStateView::applyLoadState(LoadState state)
{
    // The comparison is made when the value's turn comes, not when it was set: with success shown,
    // a queued loading and success are both applied, and the content is built anew.
    if (state == m_loadState)
        return;
    m_loadState = state;
    // Deletion waits for the event loop, so the old view outlives this call and any of its own
    // handlers still running.
    if (m_current)
        m_current->deleteLater();
    m_current = build(state);
    if (m_current) {
        m_current->installEventFilter(this);
        layout()->addWidget(m_current);
    }
}

QWidget *LoadStateView::buildImageView(const QString &asset, const QString &text, bool retry)
{
    auto *view = new QWidget(this);
    // The opaque fill lets Qt skip painting the widget below, which is the case the event filter
    // covers.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    auto *column = new QVBoxLayout(view);
    column->setAlignment(Qt::AlignCenter);
    auto *image = new QLabel(view);
    image->setObjectName(QStringLiteral("loadStateImage"));
    image->setFixedSize(150_w, 150_w);
    image->setPixmap(PackageAssetImage(asset).pixmap(QSize(150_w, 150_w), Qt::KeepAspectRatio, devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    auto *label = new QLabel(text, view);
    label->setObjectName(QStringLiteral("loadStateText"));
    QFont font = label->font();
    font.setPixelSize(14_sp);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #666666;"));
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(20_w);
    column->addWidget(label, 0, Qt::AlignHCenter);
    if (retry) {
        column->addSpacing(30_w);
        auto *button = new QPushButton(QStringLiteral("重试"), view);
        button->setObjectName(QStringLiteral("loadStateRetry"));
        button->setFixedSize(120_w, 32_w);
        button->setStyleSheet(QStringLiteral("QPushButton { background: #109DFF; color: #FFFFFF; border: none;"
                                             " border-radius: %1px; font-size: %2px; }")
                                  .arg(8_w)
                                  .arg(14_sp));
        // A setState() made in the callback is only queued, so the button is not replaced in the
        // middle of its own click.
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_onRetry)
                m_onRetry();
        });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    return view;
}

QWidget *LoadStateView::build(LoadState state)
{
    switch (state) {
        case LoadState::idle:
            return nullptr;
        case LoadState::success:
            // Without a builder the body stays blank, yet the state still counts as success.
            return m_builder ? m_builder(this) : nullptr;
        case LoadState::loading: {
            auto *box = new QWidget(this);
            auto *layout = new QVBoxLayout(box);
            layout->setAlignment(Qt::AlignCenter);
            layout->addWidget(CustomLoading::buildLoadingWidget(box), 0, Qt::AlignCenter);
            return box;
        }
        case LoadState::empty:
            return buildImageView(QStringLiteral("assets/images/ic_file_empty.png"), QStringLiteral("暂无转存记录"),
                                  false);
        case LoadState::error:
            return buildImageView(QStringLiteral("assets/images/ic_network_unavailable.png"),
                                  QStringLiteral("加载失败，点击下方按钮重试"), true);
        case LoadState::disconnected:
            return buildImageView(QStringLiteral("assets/images/ic_network_unavailable.png"),
                                  QStringLiteral("您的网络走丢了~"), true);
    }
    // Reached only by a value outside the enum, as the six cases all return. Leaving out a default
    // lets compilers warn when a new state has no case.
    return nullptr;
}
