/*
 * Shows the load-more footer: a status text, the time of the last update, and a spinner or icon to
 * their left. setState() stores the state and calls refresh(), which derives texts and spinner
 * visibility from it, while paintEvent() derives the icon. The spinner is a child widget but arrow
 * and result icons are painted directly on the footer; both use the same area, so icon() returns 0
 * while the spinner shows.
 */
#include "widget/internal/refresh/custom_classic_footer.h"

#include "widget/internal/refresh/rotate_progress_widget.h"

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <numbers>

namespace {
QLabel *label(const QString &name, int px, QRgb color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    // The alpha byte is masked off and the rest padded to six digits: 0xFF009688 becomes #009688,
    // where unpadded hex would give only 9688.
    l->setStyleSheet(QStringLiteral("color: #%1; background: transparent;").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')));
    return l;
}
}  // namespace

CustomClassicFooter::CustomClassicFooter(Texts texts, QWidget *parent)
    : QWidget(parent), m_texts(std::move(texts)), m_now([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("customClassicFooter"));
    setFixedHeight(0);
    // Until a load has been processed, the info line shows the time the footer was created.
    m_infoTime = m_now();
    m_readyAnimation.setStartValue(0.5);
    m_readyAnimation.setEndValue(1.0);
    m_readyAnimation.setDuration(200);
    m_restoreAnimation.setStartValue(1.0);
    m_restoreAnimation.setEndValue(0.5);
    m_restoreAnimation.setDuration(200);
    // Both animations write the same rotation, so the arrow keeps the last value when neither
    // runs.
    for (auto *a : {&m_readyAnimation, &m_restoreAnimation}) {
        connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_arrowRotation = v.toDouble();
            update();
        });
    }

    // Three parts in a 2 : 3 : 2 row: the indicator right-aligned, the two texts, an empty box.
    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *indicatorBox = new QWidget(m_row);
    indicatorBox->setObjectName(QStringLiteral("footerIndicatorBox"));
    auto *indicatorLayout = new QHBoxLayout(indicatorBox);
    indicatorLayout->setContentsMargins(0, 0, 10, 0);
    indicatorLayout->addStretch();
    m_spinner = new AutoRotateProgressWidget(20_w, indicatorBox);
    indicatorLayout->addWidget(m_spinner);
    auto *textBox = new QWidget(m_row);
    auto *column = new QVBoxLayout(textBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch();
    m_showLabel = label(QStringLiteral("footerText"), 16, 0xFF000000, textBox);
    m_infoLabel = label(QStringLiteral("footerInfoText"), 12, 0xFF009688, textBox);
    column->addWidget(m_showLabel);
    column->addWidget(m_infoLabel);
    column->addStretch();
    row->addWidget(indicatorBox, 2);
    row->addWidget(textBox, 3);
    row->addWidget(new QWidget(m_row), 2);
    // Has to come last, since refresh() uses the spinner and both labels.
    refresh();
}

void CustomClassicFooter::setClock(std::function<QDateTime()> now)
{
    // The function must hold a callable, as it is called at once; the time shown is replaced as
    // well.
    m_now = std::move(now);
    m_infoTime = m_now();
    refresh();
}

QString CustomClassicFooter::text(const std::optional<QString> &value, const char *fallback) const
{
    // Only an absent text falls back; an empty one that was given is shown empty.
    return value ? *value : QString::fromLatin1(fallback);
}

void CustomClassicFooter::setOverTriggerDistance(bool over)
{
    if (over == m_overTriggerDistance)
        return;
    // The flag still holds the old value here. Passing the trigger distance therefore runs the 1.0
    // to 0.5 animation, and coming back runs 0.5 to 1.0.
    if (m_overTriggerDistance)
        m_readyAnimation.start();
    else
        m_restoreAnimation.start();
    m_overTriggerDistance = over;
}

void CustomClassicFooter::setState(const IndicatorState &state)
{
    m_state = state;
    // Idle is excluded because 0 >= 0 would otherwise count as passed when both distances are 0.
    setOverTriggerDistance(state.mode != IndicatorMode::idle && state.pulledExtent >= state.triggerDistance);
    // The time is taken whether the load succeeded or not.
    if (state.mode == IndicatorMode::processed)
        m_infoTime = m_now();
    refresh();
}

QString CustomClassicFooter::finishedText() const
{
    if (!m_state.success)
        return text(m_texts.loadFailedText, "Load failed");
    if (m_state.noMore)
        return text(m_texts.noMoreText, "No more");
    return text(m_texts.loadedText, "Load completed");
}

QString CustomClassicFooter::showText() const
{
    // Tested first, so noMore replaces the texts of all modes, the loading one included.
    if (m_state.noMore)
        return text(m_texts.noMoreText, "No more");
    if (m_state.mode == IndicatorMode::processing || m_state.mode == IndicatorMode::armed)
        return text(m_texts.loadingText, "Loading...");
    if (m_state.mode == IndicatorMode::processed || m_state.mode == IndicatorMode::done)
        return finishedText();
    return m_overTriggerDistance ? text(m_texts.loadReadyText, "Release to load") : text(m_texts.loadText, "Push to load");
}

QString CustomClassicFooter::infoTextStr() const
{
    const QTime t = m_infoTime.time();
    // Only the minutes are padded, so five past nine reads 9:05. A custom info text without %T is
    // shown unchanged.
    const QString when = QString::number(t.hour()) + QLatin1Char(':') + QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'));
    return text(m_texts.infoText, "Update at %T").replace(QLatin1String("%T"), when);
}

bool CustomClassicFooter::spinning() const
{
    return (m_state.mode == IndicatorMode::processing || m_state.mode == IndicatorMode::armed) && !m_state.noMore;
}

int CustomClassicFooter::finishedIcon() const
{
    if (!m_state.success)
        return RefreshIcon::errorOutline;
    if (m_state.noMore)
        return 0;
    return RefreshIcon::done;
}

int CustomClassicFooter::icon() const
{
    if (spinning())
        return 0;
    // With noMore set, the arrow is not offered even while dragging; after a success
    // finishedIcon() then returns 0 and nothing is painted.
    if (m_state.mode == IndicatorMode::processed || m_state.mode == IndicatorMode::done || m_state.noMore)
        return finishedIcon();
    return RefreshIcon::arrowUpward;
}

void CustomClassicFooter::refresh()
{
    m_spinner->setVisible(spinning());
    m_showLabel->setText(showText());
    m_infoLabel->setText(infoTextStr());
    update();
}

void CustomClassicFooter::resizeEvent(QResizeEvent *)
{
    // The row is the indicator's extent high at the top of the pulled area.
    const int rowH = int(std::max(m_state.indicatorExtent, kExtent));
    // Only a resize places the row, so a new indicatorExtent takes effect here with the next one.
    // The row is never lower than kExtent, and a shorter footer shows just its top.
    m_row->setGeometry(0, 0, width(), rowH);
}

void CustomClassicFooter::paintEvent(QPaintEvent *)
{
    const int drawn = icon();
    if (drawn == 0)
        return;
    QPainter painter(this);
    // The indicator part is the left 2/7 of the row, its content right-aligned with 10 padding.
    const double partW = width() * 2.0 / 7.0;
    const double edge = 24;
    const double rowH = std::max(m_state.indicatorExtent, kExtent);
    // Mirrors the spinner's layout by hand: at a width of 350 the part is 100 wide and the icon
    // spans x 66 to 90. A change to the row's stretch factors or the padding of 10 has to be made
    // here too.
    const QRectF box(partW - 10 - edge, rowH / 2 - edge / 2, edge, edge);
    if (drawn == RefreshIcon::arrowUpward) {
        // The arrow turns half a turn as the pull passes the trigger distance.
        painter.translate(box.center());
        // QPainter rotates around its origin, hence the shift to the box centre and back. A value
        // of 1.0 is a full turn and leaves the arrow pointing up; 0.5 turns it by 180 degrees to
        // point down.
        painter.rotate(360.0 * m_arrowRotation);
        painter.translate(-box.center());
    }
    RefreshIcon::paint(painter, box, drawn, QColor(0xFF000000));
}
