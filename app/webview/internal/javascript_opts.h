#pragma once

#include <QStringList>

#include <optional>

/**
 * Script options of the in-app web page: whether scripts run, which script channels the page gets,
 * and the origins those channels answer. Without origins the channels answer only the origin of
 * the address the page was opened with.
 */
struct JavascriptOpts
{
    std::optional<QStringList> channels;
    bool enabled = true;
    QStringList origins;
};
