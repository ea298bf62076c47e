#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QToolButton;

/**
 * An app-bar title with the back button before it, or a 16 px gap when the button is hidden.
 * The button pops the page's navigator when it can; on the module's first page it asks the host
 * to close the module. Object name of the button: "appbarBackButton".
 */
class BackButtonWidget : public QWidget
{
    Q_OBJECT
public:
    BackButtonWidget(QWidget *widget, bool showBackButton, QWidget *parent = nullptr);

    bool showBackButton() const { return m_showBackButton; }
    void setShowBackButton(bool show);

    // The back button alone, acting for the page it is placed in.
    static QToolButton *buildAppbarTitleBackBtn(QWidget *parent = nullptr);

private:
    QHBoxLayout *m_row;
    QToolButton *m_button;
    QWidget *m_gap;
    bool m_showBackButton = false;
};

/**
 * The title while the host has not said whether the module shows a back button: hidden until
 * the answer is true; a failed answer keeps it hidden. onBackButtonValue gets the answer once,
 * so the page can build the plain form from then on.
 */
class BackButtonFutureWidget : public BackButtonWidget
{
    Q_OBJECT
public:
    BackButtonFutureWidget(QWidget *widget, QCoro::Task<bool> future, std::function<void(bool)> onBackButtonValue,
                           QWidget *parent = nullptr);
};
