// Reads (and optionally sets) the folder sort choice in a fresh process, then prints what the
// store answers and what the preferences file holds. Used to show the choice survives a restart.

#include <protocol/ext/sort_type_store.h>

#include <platform/preferences_store.h>

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString arg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto &prefs = platform::PreferencesStore::instance();
    if (arg.startsWith(QStringLiteral("raw:"))) {
        prefs.setInt(SortTypeStore::kKey, arg.mid(4).toLongLong());
    }
    SortTypeStore &store = SortTypeStore::instance();
    if (!arg.isEmpty() && !arg.startsWith(QStringLiteral("raw:")))
        QCoro::waitFor(store.setSortType(SortType(arg.toInt())));
    const int current = int(store.current());
    const qint64 stored = prefs.getInt(SortTypeStore::kKey).value_or(-1);
    std::printf("current=%d stored=%lld\n", current, static_cast<long long>(stored));
    return 0;
}
