#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace kit {

class Navigator;

/**
 * Wraps a page's content and answers the pop requests that ask the page first: the system back
 * (gesture or button; the phone's back button arrives as Qt::Key_Back). Explicit pops (a back
 * control, the host) do not ask it. The answer is asked for once per request; true lets the page
 * go.
 */
class WillPopScope : public QWidget
{
    Q_OBJECT
public:
    using OnWillPop = std::function<QCoro::Task<bool>()>;

    // Takes the child; no onWillPop lets every request through.
    explicit WillPopScope(QWidget *child, OnWillPop onWillPop = {}, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QCoro::Task<bool> willPop();

    // The scope that guards the page: the page itself or the first scope inside it.
    static WillPopScope *of(QWidget *page);
    // The system back on a navigator: asks the top page's scope (none lets it go), then pops when
    // the same route is still on top and another lies beneath. Answers whether it popped.
    static QCoro::Task<bool> systemBack(Navigator *navigator);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_child;
    OnWillPop m_onWillPop;
};

}  // namespace kit
