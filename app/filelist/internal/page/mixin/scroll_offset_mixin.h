#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <optional>

class QScrollBar;

/**
 * The scroll offsets of a folder page, kept per folder: saved when a subfolder is entered,
 * restored when the user comes back up, dropped when the folder itself is left.
 */
class ScrollOffsetMixin
{
public:
    explicit ScrollOffsetMixin(QScrollBar *scrollBar = nullptr) : m_scrollBar(scrollBar) {}

    void setScrollBar(QScrollBar *scrollBar) { m_scrollBar = scrollBar; }
    QScrollBar *scrollBar() const { return m_scrollBar; }
    const QHash<QString, int> &offsets() const { return m_offsets; }

    void saveOffset(const std::optional<QString> &directory);
    void removeOffset(const QString &directory);
    void restoreScrollOffset(const QString &directory);
    // Jumps back to offset 20 ms later, once a relayout (select mode) has happened.
    void retrievePos(int offset);

    static constexpr int kRetrieveDelayMs = 20;

private:
    QPointer<QScrollBar> m_scrollBar;
    QHash<QString, int> m_offsets;
};
