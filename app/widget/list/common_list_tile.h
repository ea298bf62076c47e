#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

// The optional parts of a CommonListTile.
struct CommonListTileOptions
{
    QWidget *trailing = nullptr;
    std::optional<QSize> trailingSize;
    bool selected = false;
    std::optional<QColor> selectedTileColor;
    std::function<void()> onTap;
    std::function<void()> onLongPress;
};

/**
 * A list row of fixed height (kListTileHeight): a leading slot at most 68 wide, the title with an
 * optional subtitle 3 below it, and a trailing slot of a given size (48 wide by default). Taps and
 * long presses anywhere on the row reach the callbacks. For short fixed lists; long lists paint
 * their rows in a delegate with the same metrics.
 */
class CommonListTile : public QWidget
{
    Q_OBJECT
public:
    using Options = CommonListTileOptions;

    // The row height: 70h.
    static int kListTileHeight();
    static constexpr int kLeadingMaxWidth = 68;
    static constexpr int kTrailingDefaultWidth = 48;
    static constexpr int kLongPressMs = 500;

    CommonListTile(QMargins contentPadding, QWidget *leading, QWidget *subtitle, std::optional<QColor> tileColor,
                   QWidget *title, Options options = {}, QWidget *parent = nullptr);

    bool isSelected() const { return m_options.selected; }
    // The colour the row is filled with (transparent when none applies).
    QColor backgroundColor() const;
    QWidget *leadingSlot() const { return m_leadingSlot; }
    QWidget *middle() const { return m_middle; }
    QWidget *trailingSlot() const { return m_trailingSlot; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QColor> m_tileColor;
    Options m_options;
    QWidget *m_leadingSlot = nullptr;
    QWidget *m_middle = nullptr;
    QWidget *m_trailingSlot = nullptr;
    QTimer *m_longPress;
    bool m_longPressed = false;
};
