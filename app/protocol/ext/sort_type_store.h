#pragma once

#include <QCoroTask>

#include <optional>

// The folder sort choice; the index is what is stored.
enum class SortType { name, time, size };

/**
 * The one process-wide holder of the folder sort choice, persisted under "key_file_sort_type".
 * The first `instance()` starts loading the stored choice; until it is known, time is answered.
 */
class SortTypeStore
{
public:
    static SortTypeStore &instance();

    SortType current() const;
    QCoro::Task<> setSortType(SortType type);
    QCoro::Task<> syncData(SortType type);

    static inline const QString kKey = QStringLiteral("key_file_sort_type");

private:
    SortTypeStore();
    QCoro::Task<> init();

    std::optional<SortType> m_current;
};
