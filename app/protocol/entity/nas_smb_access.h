#pragma once

#include <QString>

#include <functional>
#include <optional>

// The SMB settings a file entry needs to name itself on the NAS share.
struct NasSmbSettings
{
    QString host;
    QString username;
    QString pwd;
    QString sharename;
};

class LoginState;

/**
 * Where file entries learn, for the user they are asked for, whether the SMB client is connected
 * to the NAS and with which settings: both from that user's login state, which its session keeps
 * current. A user with no state or one that has ended has neither, so no SMB address is built for
 * it. Tests may install their own answers, given only for a live user.
 * Single-threaded (UI loop).
 */
class NasSmbAccess
{
public:
    using Connected = std::function<bool()>;
    using Settings = std::function<std::optional<NasSmbSettings>()>;

    // An empty function puts that answer back to its default.
    static void install(Connected connected, Settings settings);

    static bool isConnected(const LoginState *login);
    static std::optional<NasSmbSettings> settings(const LoginState *login);
};
