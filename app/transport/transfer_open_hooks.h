#pragma once

#include <QString>

#include <functional>

class NasFile;

/**
 * How the transfer lists open a finished file: a local copy through the file-open delegate, a
 * NAS copy by its type. Start-up installs the delegate's entries; until then a local file is
 * handed to the host as a link and a NAS file goes through its viewer route.
 */
struct TransferOpenHooks
{
    std::function<void(const QString &name, const QString &path)> openLocalFile;
    std::function<void(const NasFile &file)> openRemoteFile;

    static TransferOpenHooks &instance()
    {
        static TransferOpenHooks s_hooks;
        return s_hooks;
    }
};
