#pragma once

#include <QWidget>

#include <functional>

/**
 * An item of the file pages' bottom tool bar: a white icon over a label; disabled items are drawn
 * at 30 % opacity and ignore taps.
 */
class IconStateWidget : public QWidget
{
    Q_OBJECT
public:
    IconStateWidget(QString iconAsset, bool enabled, std::function<void()> onTap, QString label,
                    QWidget *parent = nullptr);

    bool isItemEnabled() const { return m_enabled; }
    // The opacity icon and label are drawn with.
    double contentOpacity() const { return m_enabled ? 1.0 : 0.3; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_enabled;
    std::function<void()> m_onTap;
};
