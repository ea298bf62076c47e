/*
 * Derives the shown texts and the file type of a camera, folder or recording from its raw date,
 * size and name. A text is cached once found, so changing the date or size afterwards does not
 * change a text already given.
 */
#include "halvo_data/entity/remote_file_system.h"

#include "halvo_data/internal/entity/halvo_util.h"

#include <http/file/file_property.h>

QString remoteTypeName(RemoteType type)
{
    switch (type) {
        case RemoteType::dev:
            return QStringLiteral("dev");
        case RemoteType::dir:
            return QStringLiteral("dir");
        case RemoteType::file:
            return QStringLiteral("file");
    }
    return {};
}

std::optional<QString> RemoteFileSystem::simpleCreated() const
{
    if (!m_simpleCreated && createDate)
        m_simpleCreated = HalvoUtil::toSimple(*createDate);
    return m_simpleCreated;
}

std::optional<QString> RemoteFileSystem::formatSize() const
{
    if (!m_formatSize)
        m_formatSize = getFormatFileSize(size);
    return m_formatSize;
}

std::optional<FileType> RemoteFileSystem::fileType() const
{
    if (type() != RemoteType::file)
        return FileTypes::folder();
    const QString name = displayName().value_or(QString());
    if (name.isEmpty())
        return std::nullopt;
    // Only the last suffix counts: "a.b.mp4" gives "mp4", and a name without a dot gives an empty
    // suffix.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return FileTypes::getFileType(dot < 0 ? QString() : name.mid(dot + 1));
}
