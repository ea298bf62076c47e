#pragma once

#include <QString>

class QWidget;

// A short toast centred over the module's window.
class CommonToast
{
public:
    // Shows the toast and returns at once.
    static void show(const QString &message);
    // The last message shown (tests and the demo read it).
    static QString lastMessage();
};
