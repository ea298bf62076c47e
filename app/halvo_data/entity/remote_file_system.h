#pragma once

#include <core/file_types/file_types.h>

#include <QString>

#include <memory>
#include <optional>

// The three levels of the recordings walk: cameras, a camera's day folders, a folder's recordings.
enum class RemoteType { dev, dir, file };

// "dev", "dir" or "file".
QString remoteTypeName(RemoteType type);

/**
 * What cameras, day folders and recordings share: the creation date and size as the server sent
 * them, and the texts shown for them. The two text caches keep only a found value, so a missing
 * one is computed again next time.
 */
class RemoteFileSystem
{
public:
    using Ptr = std::shared_ptr<RemoteFileSystem>;

    virtual ~RemoteFileSystem() = default;
    virtual RemoteType type() const = 0;
    virtual std::optional<QString> displayName() const = 0;

    // "yyyy-MM-dd HH:mm:ss" as sent.
    std::optional<QString> createDate;
    std::optional<qint64> size;

    // The creation date without seconds; none when it is missing or in another form.
    std::optional<QString> simpleCreated() const;
    std::optional<QString> formatSize() const;
    // Cameras and folders are folders; a recording's type follows its name's suffix.
    std::optional<FileType> fileType() const;

private:
    mutable std::optional<QString> m_simpleCreated;
    mutable std::optional<QString> m_formatSize;
};
