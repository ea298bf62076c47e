#pragma once

#include <QList>
#include <QLocale>

// The module's message tables: the locales they exist for and how a device's preferences map to one.
class AppLocalizationDelegate
{
public:
    // In this order: "en", "zh".
    static QList<QLocale> supportedLocales();
    // The first preferred locale whose language is supported, else the first supported locale.
    static QLocale resolve(const QList<QLocale> &preferred);
};
