#pragma once

#include "platform/platform_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// One asset of the album as the library lists it.
struct PhotoAsset
{
    // Names the asset with its content: "<file name>|<size>|<modification ms>". A file replaced by
    // another of the same name is a new asset, as a phone's album gives a new photo a new one.
    QString id;
    QString title;          // the file name
    QString relativePath;   // below the album folder
    int type = 1;           // 1 image, 2 video
    double createTime = 0;  // seconds since the epoch
    double modifyTime = 0;  // seconds since the epoch
    qint64 size = 0;
};

/**
 * The phone's photo album, as a folder: "PhotoLibrary" under the documents folder unless a test
 * sets another. Saving copies the file in under a name of its own; the source stays. Images and
 * videos are told apart by their suffix; other files are not assets.
 */
class NAS_PLATFORM_EXPORT PhotoLibrary
{
public:
    enum RequestType { image = 1, video = 2, common = 3 };

    static PhotoLibrary &instance();

    QString folder() const;
    void setFolder(const QString &folder);  // empty: the default
    QString chosenFolder() const { return m_folder; }
    // False when the file cannot be read or copied.
    bool saveImage(const QString &path);
    QStringList savedFiles() const;
    // The assets of the type (common: images and videos), newest first by creation time. A
    // file's creation time is the earlier of its birth and modification times, so a photo copied
    // in keeps the time it was taken. Blocking: reads the folder.
    QList<PhotoAsset> assets(RequestType type) const;
    static QString idFor(const QString &name, qint64 size, qint64 modifiedMs);
    // The size a content identifier names; none for a plain name.
    static std::optional<qint64> sizeOfId(const QString &id);
    // Exports the asset as a file named by its title in targetFolder; the path of the copy, or ""
    // when the album has no such asset (a content identifier whose file changed since counts as
    // gone) or the copy failed. Blocking: call it off the UI thread.
    QString exportAsset(const QString &assetId, const QString &targetFolder) const;
    // Drops what the library keeps between requests (nothing is kept here).
    void releaseCache() {}

private:
    QString m_folder;
};

}  // namespace platform
