/*
 * Keeps a table of named create and clear callbacks and runs them in two fixed orders, one for
 * sign-in and one for logout. Subsystems register through install(), and createAll() and
 * clearAll() look the slots up by the names in their own lists. A slot stored under a name outside
 * those lists is not run by either.
 */
#include "module/auth/bloc/session_managers.h"

#include "common/logger/log.h"

namespace {
const QString kSessionManagersTag = QStringLiteral("auth");
}

SessionManagers &SessionManagers::instance()
{
    static SessionManagers managers;
    return managers;
}

void SessionManagers::install(const QString &name, std::function<void()> create,
                              std::function<QCoro::Task<void>()> clear)
{
    // A second install under the same name replaces both callbacks in place, so names stay unique
    // and find() can stop at its first match.
    for (Slot &slot : m_slots) {
        if (slot.name == name) {
            slot.create = std::move(create);
            slot.clear = std::move(clear);
            return;
        }
    }
    m_slots.append({name, std::move(create), std::move(clear)});
}

void SessionManagers::reset()
{
    m_slots.clear();
}

const SessionManagers::Slot *SessionManagers::find(const QString &name) const
{
    for (const Slot &slot : m_slots) {
        if (slot.name == name)
            return &slot;
    }
    return nullptr;
}

void SessionManagers::createAll()
{
    for (const char *name : {kWechatBackup, kUpload, kDownload, kAutoAssets}) {
        const Slot *slot = find(QString::fromLatin1(name));
        if (slot && slot->create)
            slot->create();
        else
            Log::shared().info(kSessionManagersTag,
                               QStringLiteral("%1 not created: not available").arg(QLatin1String(name)));
    }
}

QCoro::Task<void> SessionManagers::clearAll()
{
    for (const char *name : {kUpload, kDownload, kAutoAssets, kWechatBackup}) {
        // Copy the slot: an install during the wait must not pull it from under us.
        const Slot *found = find(QString::fromLatin1(name));
        // The copy lives in the coroutine frame across the co_await, while found may dangle as
        // soon as m_slots changes. Each clear is awaited before the next name is looked up, so the
        // clears do not overlap.
        const std::function<QCoro::Task<void>()> clear = found ? found->clear : nullptr;
        if (clear)
            co_await clear();
        else
            Log::shared().info(kSessionManagersTag,
                               QStringLiteral("%1 not cleared: not available").arg(QLatin1String(name)));
    }
}
