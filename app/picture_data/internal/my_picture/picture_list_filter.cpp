/*
 * Reduces one server answer to the photos worth showing, testing each entry by name first and then
 * by its joined path.
 */
#include "picture_data/internal/my_picture/picture_list_filter.h"

#include <protocol/file_list_const/file_list_const.h>

namespace {
// Joins with exactly one "/" between the parts; an absent part reads as empty.
QString joinPictureFilePath(const std::optional<QString> &folder, const std::optional<QString> &name)
{
    QString head = folder.value_or(QString());
    QString tail = name.value_or(QString());
    // "/a/" and "/b.jpg" become "/a/b.jpg"; without a folder the result is "/b.jpg".
    if (head.endsWith(QLatin1Char('/')))
        head.chop(1);
    if (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    return head + QLatin1Char('/') + tail;
}
}  // namespace

QList<FileResult> filterPictureList(const std::optional<QList<FileResult>> &data)
{
    QList<FileResult> kept;
    // An answer without data yields an empty list, the same as one with no photos.
    if (!data)
        return kept;
    kept.reserve(data->size());
    for (const FileResult &file : *data) {
        // The name must be present before its ending is looked at; the ending is matched
        // case-sensitively.
        if (!file.filename || file.filename->endsWith(QStringLiteral(".crash")))
            continue;
        if (isSmartAlbumSubFile(joinPictureFilePath(file.filepath, file.filename)))
            continue;
        kept.append(file);
    }
    return kept;
}
