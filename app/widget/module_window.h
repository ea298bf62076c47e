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

    // A window that wins over the lookup while the scope lives (tests, embedders); the window
    // before comes back when it goes. Scopes nest; a window destroyed first leaves the lookup.
    class Scope
    {
    public:
        explicit Scope(QWidget *window);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        QPointer<QWidget> m_before;
    };
};
