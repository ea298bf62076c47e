/*
 * Drops the entries of an answer that the picture timeline must not show: those without a name,
 * those whose name ends in ".crash" and those isSmartAlbumSubFile() recognises by their joined
 * path. The rest keep their order, and an absent list gives an empty one.
 */
#include "module/my_picture/controller/picture_list_filter.h"

#include <module/filelist/file_list_const/file_list_const.h>

#include <kit/path_join.h>

namespace {
// Joins with exactly one "/" between the parts; an absent part reads as empty.
QString joinPictureFilePath(const std::optional<QString> &folder, const std::optional<QString> &name)
{
    return kit::joinPath(folder.value_or(QString()), name.value_or(QString()));
}
}  // namespace

QList<FileResult> filterPictureList(const std::optional<QList<FileResult>> &data)
{
    QList<FileResult> kept;
    if (!data)
        return kept;
    kept.reserve(data->size());
    for (const FileResult &file : *data) {
        if (!file.filename || file.filename->endsWith(QStringLiteral(".crash")))
            continue;
        if (isSmartAlbumSubFile(joinPictureFilePath(file.filepath, file.filename)))
            continue;
        kept.append(file);
    }
    return kept;
}
