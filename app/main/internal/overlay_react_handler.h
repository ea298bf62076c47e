#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

// The stack of overlay entries pages close first on a back press (oldest first).
class OverlayReactHandler
{
public:
    static OverlayReactHandler &instance();

    QList<QPointer<QWidget>> entries;

    // Removes the newest entry from the list and from the screen: true; false when there is none.
    QCoro::Task<bool> popTopEntry();

private:
    OverlayReactHandler() = default;
};
