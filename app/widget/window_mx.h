#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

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

// A page's own answer to a pop request that asks it first: true leaves, false stays, none leaves.
using OnWillPop = std::function<QCoro::Task<std::optional<bool>>()>;

/**
 * Wraps a page so that pop requests that ask it first (the system back gesture or button) are
 * answered by one rule: on iOS refused, so the page is left only through its own back control or
 * an explicit pop; on Android an open overlay entry is closed first and the page stays, otherwise
 * onWillPop decides (leave when there is none). Takes the child.
 */
QWidget *wrapWillPopScope(QWidget *child, OnWillPop onWillPop = {});

// Closes the newest overlay entry of the app: true when it closed one. Start-up installs it; until
// then there is no overlay to close.
void setPopTopOverlayEntry(std::function<QCoro::Task<bool>()> popTopEntry);
