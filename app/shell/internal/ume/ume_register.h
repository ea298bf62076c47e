#pragma once

class QWidget;

// Hands the module's root widget to the engine, adding nothing around it.
class UmeRegister
{
public:
    // The engine's view takes ownership; without an engine the widget is shown on its own.
    static void runAppExt(QWidget *root);
};
