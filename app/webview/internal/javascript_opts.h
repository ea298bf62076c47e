#pragma once

#include <QPointer>
#include <QStringList>

#include <optional>

class LoginState;

/**
 * Script options of the in-app web page: whether scripts run, which script channels the page gets,
 * the origins those channels answer and the user whose NAS files their actions address. Without
 * origins the channels answer only the origin of the address the page was opened with.
 */
struct JavascriptOpts
{
    std::optional<QStringList> channels;
    bool enabled = true;
    QStringList origins;
    QPointer<LoginState> login;
};
