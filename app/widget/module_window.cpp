/*
 * Picks the parent window by a fixed preference: live override, engine view, then active window.
 */
#include "widget/module_window.h"

#include <engine/engine.h>
#include <engine/view_host.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
// Turns null when the window is destroyed, so get() falls through to the other lookups.
QPointer<QWidget> s_override;
}

QWidget *ModuleWindow::get()
{
    if (s_override)
        return s_override;
    if (engine::Engine *e = engine::Engine::current()) {
        if (QWidget *view = e->viewHost())
            return view;
    }
    return QApplication::activeWindow();
}

ModuleWindow::Scope::Scope(QWidget *window) : m_before(s_override)
{
    s_override = window;
}

ModuleWindow::Scope::~Scope()
{
    s_override = m_before;
}
