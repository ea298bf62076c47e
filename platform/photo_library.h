#pragma once

#include "platform/platform_export.h"

#include <QString>
#include <QStringList>

namespace platform {

/**
 * The phone's photo album, as a folder: "PhotoLibrary" under the documents folder unless a test
 * sets another. Saving copies the file in under a name of its own; the source stays.
 */
class NAS_PLATFORM_EXPORT PhotoLibrary
{
public:
    static PhotoLibrary &instance();

    QString folder() const;
    void setFolder(const QString &folder);  // empty: the default
    // False when the file cannot be read or copied.
    bool saveImage(const QString &path);
    QStringList savedFiles() const;

private:
    QString m_folder;
};

}  // namespace platform
