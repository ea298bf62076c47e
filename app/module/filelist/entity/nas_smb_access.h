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
 * Where file entries learn whether the SMB client is connected to the NAS and with which settings.
 * The SMB connection layer installs its own answers once it runs; until then the SMB state
 * listener's flag is read and there are no settings (so no SMB address is ever built).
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
