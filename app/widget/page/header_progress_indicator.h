#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QPainter;

// Paints a progress bar: the background over the whole rectangle, then value x width in color.
struct ProgressPainter
{
    QColor color;
    QColor backgroundColor;
    double value = 0;

    void paint(QPainter &painter, QSizeF size) const;
    bool shouldRepaint(const ProgressPainter &old) const
    {
        return color != old.color || backgroundColor != old.backgroundColor || value != old.value;
    }
};

/**
 * A header that is its own progress bar (the move-progress header), with a label 15w from the
 * left, centred vertically. textBuilder makes the label (nullptr: none).
 */
class HeaderProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor kBackground = QColor(0xDE, 0xE0, 0xE3);

    HeaderProgressIndicator(QColor color, double value, QSize minimumSize, QSize maximumSize,
                            std::function<QWidget *()> textBuilder = {}, QWidget *parent = nullptr);

    void setValue(double value);
    double value() const { return m_painter.value; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProgressPainter m_painter;
};
