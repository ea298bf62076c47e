/*
 * Finds a widget's scope as its direct child with a fixed object name, so install() can return the
 * existing scope instead of adding a second.
 */
#include "kit/provider.h"

namespace kit {

ProviderScope::ProviderScope(QWidget *host) : QObject(host)
{
    setObjectName(QStringLiteral("kitProviderScope"));
}

ProviderScope *ProviderScope::install(QWidget *host)
{
    if (auto *existing = of(host))
        return existing;
    return new ProviderScope(host);
}

ProviderScope *ProviderScope::of(const QWidget *host)
{
    return host->findChild<ProviderScope *>(QStringLiteral("kitProviderScope"), Qt::FindDirectChildrenOnly);
}

}  // namespace kit
