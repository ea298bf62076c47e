#pragma once

#include <kit/navigator.h>

#include <QPointer>

// The root navigator's key: set when the routed app builds its navigator.
class NavigatorKey
{
public:
    void attach(kit::Navigator *navigator) { m_navigator = navigator; }
    kit::Navigator *currentState() const { return m_navigator; }
    QWidget *currentContext() const { return m_navigator; }

private:
    QPointer<kit::Navigator> m_navigator;
};

// Reaches the root navigator from code without a widget of its own. Asking before the navigator
// exists is a programming error: it is logged and answers nullptr.
class Global
{
public:
    static NavigatorKey &navigatorKey();
    static QWidget *currentContext();
    static kit::Navigator *currentState();
};
