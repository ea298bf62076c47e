#pragma once

#include <QWidget>

#include <functional>

namespace kit {

/**
 * The screen-size adaptation wrapper: fills itself with the child its builder made and keeps
 * ScreenUtil in step with its own size, so design units follow the screen.
 */
class ScreenUtilInit : public QWidget
{
    Q_OBJECT
public:
    ScreenUtilInit(QSize designSize, std::function<QWidget *()> builder, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

signals:
    void screenSizeChanged(QSize size);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize m_designSize;
    QWidget *m_child = nullptr;
};

}  // namespace kit
