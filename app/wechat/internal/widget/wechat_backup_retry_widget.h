#pragma once

#include <QWidget>

#include <functional>

// The "重试" button of the two failure panels: a tap anywhere on it runs onTap once.
class WechatBackupRetryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WechatBackupRetryWidget(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};
