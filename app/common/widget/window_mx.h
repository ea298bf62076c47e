#pragma once

#include <QString>
#include <QVariant>

#include <optional>

/**
 * What the pages mix in for the loading overlay and toasts. The error toast turns an answer's code
 * and message into one text: the localised time-out and offline texts for -5 and -6, else the
 * message when it says something, else the fallback, else nothing.
 */
class WindowMx
{
public:
    static void showLoading(std::optional<QString> text = std::nullopt);
    static void hideLoading();
    static void toast(const QString &text);
    static void errorToast(std::optional<int> code, std::optional<QString> fallback = std::nullopt,
                           std::optional<QString> message = std::nullopt);
    // The text errorToast would show; none when it would show nothing.
    static std::optional<QString> errorText(std::optional<int> code, std::optional<QString> fallback,
                                            std::optional<QString> message);
    // "toast_network_timeout" and "toast_network_offline" in the module's language.
    static QString localized(const QString &key);
};

// The account pages' log line (tag "nasAccount").
void accountPrint(const QString &message, const QVariant &value1 = {}, const QVariant &value2 = {});
