#pragma once

#include <QWidget>

#include <functional>

// The search field under a file page's title bar: a grey rounded box with a magnifier and the
// hint "搜索文件". A tap runs onTap (the page opens its search there).
class FileFindAppBarBottom : public QWidget
{
public:
    explicit FileFindAppBarBottom(QWidget *parent = nullptr);

    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
