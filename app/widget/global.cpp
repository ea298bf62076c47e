/*
 * Keeps one process-wide key to the root navigator. The key holds a weak pointer, so both
 * accessors log a warning and return null before a navigator is attached and again after it is
 * destroyed.
 */
#include "widget/global.h"

#include <core/logger/log.h>

NavigatorKey &Global::navigatorKey()
{
    static NavigatorKey key;
    return key;
}

QWidget *Global::currentContext()
{
    QWidget *context = navigatorKey().currentContext();
    if (!context)
        Log::shared().warning(QStringLiteral("app"), QStringLiteral("root navigator asked for before it exists"));
    return context;
}

kit::Navigator *Global::currentState()
{
    kit::Navigator *state = navigatorKey().currentState();
    if (!state)
        Log::shared().warning(QStringLiteral("app"), QStringLiteral("root navigator asked for before it exists"));
    return state;
}
