/*
 * Elides a label's text by taking over its painting: an event filter on the label catches each
 * paint event and draws a shortened copy, while text() stays whole. The filter object is a child
 * of the label, which is how it is found again and how it gets deleted.
 */
#include "widget/internal/text/label_elider.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>

LabelElider::LabelElider(Qt::TextElideMode mode, QLabel *label) : QObject(label), m_mode(mode)
{
    setObjectName(QStringLiteral("labelElider"));
}

void LabelElider::install(QLabel *label, Qt::TextElideMode mode)
{
    if (!label)
        return;
    // A second install only changes the mode, so a label never carries two filters.
    if (auto *existing = label->findChild<LabelElider *>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->m_mode = mode;
        label->update();
        return;
    }
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // Any width will do: the text adapts to it.
    if (label->minimumWidth() == 0)
        label->setMinimumWidth(1);
    label->installEventFilter(new LabelElider(mode, label));
}

QString LabelElider::shownText(const QLabel *label)
{
    if (!label)
        return {};
    if (auto *elider = label->findChild<LabelElider *>(QString(), Qt::FindDirectChildrenOnly))
        return elider->elided(label);
    return label->text();
}

QString LabelElider::elided(const QLabel *label) const
{
    const int margin = label->margin();
    // Must match the area in eventFilter(): a frameless label 100 wide with a margin of 4 leaves
    // 92 for the text.
    const int width = label->contentsRect().adjusted(margin, margin, -margin, -margin).width();
    return label->fontMetrics().elidedText(label->text(), m_mode, std::max(0, width));
}

bool LabelElider::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    auto *label = static_cast<QLabel *>(watched);
    const int margin = label->margin();
    const QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    QPainter p(label);
    label->style()->drawItemText(&p, area, int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())),
                                 label->palette(), label->isEnabled(), elided(label), label->foregroundRole());
    // Returning true stops QLabel from painting its full text over the elided one.
    return true;
}
