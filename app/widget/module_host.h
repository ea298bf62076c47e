#pragma once

#include <QCoroTask>

/**
 * What widgets may ask of the host app: whether the module shows a back button, and to close the
 * module. The host-bridge area implements it and registers its instance; widgets never include
 * the bridge. Without a registered host the back button stays hidden and dismissal does nothing.
 */
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;

    virtual QCoro::Task<bool> requestBackButtonValue() = 0;
    // Completes when the host answers; a host that closes the module never does.
    virtual QCoro::Task<void> requestNativeDismiss() = 0;

    static ModuleHost *current();
    static void setCurrent(ModuleHost *host);

    // Another host while it lives (tests); the host before comes back when it goes.
    class Scope
    {
    public:
        explicit Scope(ModuleHost *host) : m_before(current()) { setCurrent(host); }
        ~Scope() { setCurrent(m_before); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        ModuleHost *m_before;
    };
};
