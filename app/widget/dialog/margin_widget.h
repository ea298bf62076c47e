#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

/**
 * Lifts a dialog body: wraps it in a margin, by default 15 % of the screen height at the bottom,
 * so the body sits above the middle of the screen.
 */
class MarginWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MarginWidget(QWidget *child, std::optional<QMargins> margin = std::nullopt, QWidget *parent = nullptr);

    QMargins margin() const { return m_margin; }
    QWidget *child() const { return m_child; }

private:
    QMargins m_margin;
    QWidget *m_child;
};
