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

/**
 * The generated message tables ("en" and "zh"). A getter answers its key in the table of the
 * locale the instance was made for; a key that table lacks, or a locale without a table, gives the
 * English text.
 */
class S
{
public:
    explicit S(const QLocale &locale);

    // Makes the locale's table the default one and answers an instance for it.
    static S load(const QLocale &locale);
    static QLocale defaultLocale();

    // The table name a locale uses: the first of its full name and its language that has a table.
    static QString tableFor(const QLocale &locale);
    // The text of any key of the tables, with the English fallback.
    QString text(const char *key) const;

    QString load_failure() const { return text("load_failure"); }
    QString load_success() const { return text("load_success"); }
    QString load_text() const { return text("load_text"); }
    QString loading_text() const { return text("loading_text"); }
    QString nomore_text() const { return text("nomore_text"); }
    QString release_to_load_text() const { return text("release_to_load_text"); }
    QString toast_network_offline() const { return text("toast_network_offline"); }
    QString toast_network_timeout() const { return text("toast_network_timeout"); }
    QString toast_server_error() const { return text("toast_server_error"); }
    // Holds "%T", which the caller replaces with the time of the last update.
    QString update_time_format() const { return text("update_time_format"); }

private:
    QString m_table;
};
