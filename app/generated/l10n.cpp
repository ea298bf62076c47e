/*
 * Matches by language alone, so a preferred en_GB gets the English locale; the order of
 * preferences decides between several matches, and English is the fallback.
 */
#include "generated/l10n.h"

QList<QLocale> AppLocalizationDelegate::supportedLocales()
{
    return {QLocale(QLocale::English), QLocale(QLocale::Chinese)};
}

QLocale AppLocalizationDelegate::resolve(const QList<QLocale> &preferred)
{
    const QList<QLocale> supported = supportedLocales();
    for (const QLocale &wanted : preferred) {
        for (const QLocale &locale : supported) {
            if (locale.language() == wanted.language())
                return locale;
        }
    }
    return supported.constFirst();
}
