/*
 * Keeps one shared list of overlay widgets and closes them from its end; an entry whose widget is
 * already destroyed still counts as closed.
 */
#include "main/internal/overlay_react_handler.h"

OverlayReactHandler &OverlayReactHandler::instance()
{
    static OverlayReactHandler handler;
    return handler;
}

QCoro::Task<bool> OverlayReactHandler::popTopEntry()
{
    if (entries.isEmpty())
        co_return false;
    QPointer<QWidget> entry = entries.takeLast();
    if (entry) {
        entry->hide();
        entry->deleteLater();
    }
    co_return true;
}
