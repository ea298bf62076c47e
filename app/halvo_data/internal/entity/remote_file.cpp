/*
 * Builds a recording from its JSON; setPath then adds the folder date and path, which fromJson
 * does not fill. It has to come after the name is known, since the name is the path's last part.
 */
#include "halvo_data/internal/entity/remote_file.h"

#include "halvo_data/internal/entity/halvo_util.h"

#include <protocol/file_list_const/file_list_const.h>

#include <QStringList>

std::shared_ptr<RemoteFile> RemoteFile::fromJson(const QVariantMap &json)
{
    auto file = std::make_shared<RemoteFile>();
    file->id = HalvoUtil::textMember(json, "id");
    file->name = HalvoUtil::textMember(json, "name");
    file->iconUrl = HalvoUtil::textMember(json, "iconUrl");
    // The size is expected as text here, unlike a folder's; a numeric member counts as absent.
    if (const std::optional<QString> size = HalvoUtil::textMember(json, "size"))
        file->size = safetyParseInt(*size);
    file->createDate = HalvoUtil::textMember(json, "createDate");
    file->lastOpTime = HalvoUtil::textMember(json, "lastOpTime");
    file->people = HalvoUtil::textMember(json, "people");
    return file;
}

void RemoteFile::setPath(const std::optional<QString> &deviceCode, const QString &folderName)
{
    // The date follows the latest call, even when the path is already fixed.
    fileDate = folderName;
    if (intactPath)
        return;
    QStringList parts;
    // Empty parts are skipped, so no stray slash appears: without a serial, "20230105" and "a.mp4"
    // give "20230105/a.mp4".
    for (const QString &part : {deviceCode.value_or(QString()), folderName, name.value_or(QString())})
        if (!part.isEmpty())
            parts << part;
    intactPath = parts.join(QLatin1Char('/'));
}

QString RemoteFile::toString() const
{
    return QStringLiteral("RemoteFile(name: ") + name.value_or(QString()) + QStringLiteral(", intactPath: ") +
           intactPath.value_or(QString()) + QLatin1Char(')');
}
