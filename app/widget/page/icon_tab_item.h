#pragma once

#include <QWidget>

#include <functional>

/**
 * An icon over a label, the tile of the floating action panels and the share panel. A click
 * anywhere on it runs onTap.
 */
class IconTabItem : public QWidget
{
    Q_OBJECT
public:
    IconTabItem(QString label, QString icon, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};
