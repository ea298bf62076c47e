#pragma once

#include "platform/platform_export.h"

#include <QString>

namespace platform {

// The app's storage folders, as the phone OS hands them out.
class NAS_PLATFORM_EXPORT AppPaths
{
public:
    // The app's documents folder; created if missing. NAS_DOCUMENTS_DIR overrides it (tests).
    static QString documentsDir();
    // The same folder's path, without touching the disk.
    static QString documentsPath();
    // The app's temporary / cache folder; created if missing.
    static QString temporaryDir();
    // Overrides both for the rest of the process (tests); an empty text restores the defaults.
    static void setRoot(const QString &root);
};

}  // namespace platform
