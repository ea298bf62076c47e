#pragma once

#include <QPointer>

class QWidget;

/**
 * The window the module's dialogs, overlays and toasts are children of: the engine's view when the
 * module runs in an engine, otherwise the active window. Tests point it at their own window.
 */
class ModuleWindow
{
public:
    static QWidget *get();
    // A window that wins over the lookup (tests, embedders); null restores the lookup.
    static void setOverride(QWidget *window);
};
