#pragma once

#include <QWidget>

/**
 * Wraps a child unchanged and carries an ordering number: feature tiles sort by it, smaller
 * first. Object name of the wrapper: "priorityProxy".
 */
class PriorityProxyWidget : public QWidget
{
    Q_OBJECT
public:
    PriorityProxyWidget(qint64 priority, QWidget *child, QWidget *parent = nullptr);

    qint64 priority() const { return m_priority; }
    QWidget *child() const { return m_child; }
    // Negative, zero or positive as this priority is below, equal to or above the other's.
    int compareTo(const PriorityProxyWidget &other) const
    {
        return m_priority < other.m_priority ? -1 : m_priority > other.m_priority ? 1 : 0;
    }

private:
    qint64 m_priority;
    QWidget *m_child;
};
