#pragma once

#include <QCoroTask>
#include <QString>

/**
 * What widgets may ask of the host app: whether the module shows a back button, to close the
 * module, and to open an address in another app. The host-bridge area implements it and registers
 * its instance; widgets never include the bridge. Without a registered host the back button stays
 * hidden, dismissal does nothing and no other app opens.
 */
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;

    virtual QCoro::Task<bool> requestBackButtonValue() = 0;
    // Completes when the host answers; a host that closes the module never does.
    virtual QCoro::Task<void> requestNativeDismiss() = 0;
    // True when the host opened the address in another app.
    virtual QCoro::Task<bool> openInOtherApp(QString url);

    static ModuleHost *current();
    static void setCurrent(ModuleHost *host);
};
