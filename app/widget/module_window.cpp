#include "widget/module_window.h"

#include <engine/engine.h>
#include <engine/view_host.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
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

void ModuleWindow::setOverride(QWidget *window)
{
    s_override = window;
}
