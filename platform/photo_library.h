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
    // Exports the asset (its identifier is its name in the album) as a file in targetFolder;
    // the path of the copy, or "" when the album has no such asset or the copy failed. Blocking:
    // call it off the UI thread.
    QString exportAsset(const QString &assetId, const QString &targetFolder) const;

private:
    QString m_folder;
};

}  // namespace platform
