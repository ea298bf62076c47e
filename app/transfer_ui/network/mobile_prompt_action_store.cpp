/*
 * Keeps the answer to the mobile-data question in memory and mirrors it to local storage as a
 * number. Loading starts in the constructor and finishes later, so current() can be called before
 * it is done, while ready() waits for it. A generation counter settles the race between a slow
 * load and a newer answer: whichever started last owns the in-memory state.
 */
#include "transfer_ui/network/mobile_prompt_action_store.h"

#include <core/logger/log.h>
#include <login/local/local_storage.h>

#include <QCoroTimer>
#include <QTimer>

namespace {
// Maps the stored number explicitly instead of casting it, so 7, say, becomes nullopt and not a
// PromptAction outside the three known values.
std::optional<PromptAction> actionAt(qint64 position)
{
    switch (position) {
        case 0:
            return PromptAction::resumeOnce;
        case 1:
            return PromptAction::denied;
        case 2:
            return PromptAction::resumeAlways;
        default:
            return std::nullopt;
    }
}
}  // namespace

QString kindWord(BlockedType type)
{
    switch (type) {
        case BlockedType::only_download:
            return QStringLiteral("下载");
        case BlockedType::only_upload:
            return QStringLiteral("上传");
        case BlockedType::only_saveLocal:
            return QStringLiteral("保存");
        case BlockedType::mixed:
            return QStringLiteral("传输");
        case BlockedType::empty:
            break;
    }
    return QString();
}

QString toString(PromptAction action)
{
    switch (action) {
        case PromptAction::resumeOnce:
            return QStringLiteral("PromptAction.resumeOnce");
        case PromptAction::denied:
            return QStringLiteral("PromptAction.denied");
        case PromptAction::resumeAlways:
            return QStringLiteral("PromptAction.resumeAlways");
    }
    return QString();
}

MobilePromptActionStore &MobilePromptActionStore::instance()
{
    static MobilePromptActionStore s_instance;
    return s_instance;
}

MobilePromptActionStore::MobilePromptActionStore()
{
    m_work.start(init());
}

void MobilePromptActionStore::reloadForTest()
{
    m_action.reset();
    m_loaded = false;
    m_work.start(init());
}

QCoro::Task<> MobilePromptActionStore::init()
{
    // Each load remembers its own number. If this load takes 1 and setPromptAction() raises the
    // counter to 2 during the fetch, the load resumes, sees 1 != 2 and leaves the newer answer
    // alone.
    const quint64 generation = ++m_generation;
    const std::optional<qint64> stored = co_await LocalStorage::fetchInt(kPromptActionKey);
    if (generation != m_generation)
        co_return;
    if (stored) {
        // A number that is no answer leaves it unset, which reads as denied.
        m_action = actionAt(*stored);
    } else {
        // Memory is set before the write is awaited, so current() already has a value while the
        // default is being saved.
        m_action = PromptAction::denied;
        co_await syncData(m_action);
    }
    // A superseded load never gets here; the newer load or setPromptAction() sets the flag
    // instead, so ready() still completes.
    m_loaded = true;
}

// Polls every 5 ms, yielding to the event loop between checks, and returns at once when already
// loaded.
QCoro::Task<> MobilePromptActionStore::ready()
{
    while (!m_loaded) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

PromptAction MobilePromptActionStore::current() const
{
    Log::shared().info(QStringLiteral("networkcheck"), QStringLiteral("current mobile prompt-action: ") +
                                                           (m_action ? toString(*m_action) : QStringLiteral("null")));
    return m_action.value_or(PromptAction::denied);
}

QCoro::Task<> MobilePromptActionStore::setPromptAction(std::optional<PromptAction> action)
{
    m_action = action;
    // An answer given while loading wins over what the load would read.
    ++m_generation;
    // Set before the write, so callers waiting in ready() depend on the answer in memory and not
    // on the save.
    m_loaded = true;
    co_await syncData(action);
}

QCoro::Task<> MobilePromptActionStore::syncData(std::optional<PromptAction> action)
{
    // Unset is written as 1, the number of denied, so the next start reads a definite answer.
    const int stored = action ? int(*action) : int(PromptAction::denied);
    co_await LocalStorage::saveInt(kPromptActionKey, stored);
}
