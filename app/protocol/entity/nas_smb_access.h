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

/**
 * Where file entries learn whether the SMB client is connected to the NAS and with which settings:
 * the SMB state listener's flag and the login state's SMB settings (none before sign-in and after
 * logout, so no SMB address is built then). Tests may install their own answers.
 * Single-threaded (UI loop).
 */
class NasSmbAccess
{
public:
    using Connected = std::function<bool()>;
    using Settings = std::function<std::optional<NasSmbSettings>()>;

    // An empty function puts that answer back to its default.
    static void install(Connected connected, Settings settings);

    static bool isConnected();
    static std::optional<NasSmbSettings> settings();
};
