/*
 * Keeps the sort choice in memory and mirrors it to local storage as the enum's index.
 * Construction starts an asynchronous load, so current() can be called before that load ends and
 * then falls back to time. When nothing is stored, the load writes the default back.
 */
#include "protocol/ext/sort_type_store.h"

#include "protocol/file_list_const/file_list_const.h"

#include <login/local/local_storage.h>

namespace {
QString sortTypeName(SortType t)
{
    switch (t) {
        case SortType::name:
            return QStringLiteral("SortType.name");
        case SortType::time:
            return QStringLiteral("SortType.time");
        case SortType::size:
            return QStringLiteral("SortType.size");
    }
    return QStringLiteral("null");
}
}  // namespace

SortTypeStore &SortTypeStore::instance()
{
    static SortTypeStore *s_instance = new SortTypeStore();
    return *s_instance;
}

SortTypeStore::SortTypeStore()
{
    unownedStart(init());
}

QCoro::Task<> SortTypeStore::init()
{
    const std::optional<qint64> stored = co_await LocalStorage::fetchInt(kKey);
    if (stored) {
        // The index must be 0 to 2. Another stored number leaves m_current empty and is not
        // overwritten here, so current() answers time.
        if (*stored >= int(SortType::name) && *stored <= int(SortType::size))
            m_current = SortType(*stored);
        co_return;
    }
    m_current = SortType::time;
    co_await syncData(SortType::time);
}

SortType SortTypeStore::current() const
{
    filePrint(QStringLiteral("get currentType :") + (m_current ? sortTypeName(*m_current) : QStringLiteral("null")));
    return m_current.value_or(SortType::time);
}

QCoro::Task<> SortTypeStore::setSortType(SortType type)
{
    // Set before the write is awaited, so current() gives the new choice at once.
    m_current = type;
    co_await syncData(type);
}

QCoro::Task<> SortTypeStore::syncData(SortType type)
{
    co_await LocalStorage::saveInt(kKey, qint64(type));
}
