/*
 * Decodes smart-album folders, assigns each a category and gives them a fixed display order.
 * fromJson() builds an album from a JSON map; category() later looks its filename up in the name
 * lists, and the result selects the icon path. The category is worked out anew at each call, so a
 * changed filename takes effect at once. compareTo() also reads index, which decoding leaves
 * unset.
 */
#include "protocol/entity/nas_album.h"

#include "protocol/ext/total_order.h"
#include "protocol/file_list_const/file_list_const.h"
#include "protocol/internal/ext/json_reader.h"

namespace {
const QString kOthersName = QStringLiteral("其他");
}  // namespace

QStringList AlbumCategoryExt::names(AlbumCategory category)
{
    switch (category) {
        case AlbumCategory::people:
            return {QStringLiteral("人"), QStringLiteral("人物"), QStringLiteral("人像")};
        case AlbumCategory::animal:
            return {QStringLiteral("动物")};
        case AlbumCategory::plaint:
            return {QStringLiteral("植物")};
        case AlbumCategory::scene:
            return {QStringLiteral("风景")};
        case AlbumCategory::place:
            return {QStringLiteral("场所")};
        case AlbumCategory::goods:
            return {QStringLiteral("物品")};
        case AlbumCategory::traffic:
            return {QStringLiteral("交通")};
        case AlbumCategory::foods:
            return {QStringLiteral("美食")};
        case AlbumCategory::cartoon:
            return {QStringLiteral("动漫")};
        // Has no names of its own: the empty list never matches in category(), which returns
        // others as its fallback.
        case AlbumCategory::others:
            break;
    }
    return {};
}

QString AlbumCategoryExt::simpleName(AlbumCategory category)
{
    // Indexed by the enumerator's value, so order and length must follow AlbumCategory: scene is 3
    // and reads "scene". A value added to the enum but not here would read past the end.
    static const char *const names[] = {"people", "animal",  "plaint", "scene",   "place",
                                        "goods",  "traffic", "foods",  "cartoon", "others"};
    return QLatin1String(names[int(category)]);
}

QString AlbumCategoryExt::assetPath(AlbumCategory category)
{
    // The table's spelling goes into the file name as it stands: plaint gives
    // "assets/images/albums/ic_category_plaint.png".
    return QStringLiteral("assets/images/albums/ic_category_") + simpleName(category) + QStringLiteral(".png");
}

std::optional<NasAlbum> NasAlbum::fromJson(const QVariantMap &json)
{
    JsonReader r(json);
    NasAlbum a;
    a.path = r.text(QStringLiteral("path"));
    a.filename = r.text(QStringLiteral("filename"));
    a.type = r.text(QStringLiteral("type"));
    a.size = r.integer(QStringLiteral("size"));
    a.offset = r.integer(QStringLiteral("offset"));
    a.atime = r.integer(QStringLiteral("atime"));
    a.mtime = r.integer(QStringLiteral("mtime"));
    a.filecount = r.integer(QStringLiteral("filecount"));
    // The reader is asked once, after all reads, so a single failure drops the whole album.
    if (!r.ok())
        return std::nullopt;
    return a;
}

JsonMembers NasAlbum::toJson() const
{
    return {{QStringLiteral("path"), jsonOrNull(path)},     {QStringLiteral("filename"), jsonOrNull(filename)},
            {QStringLiteral("type"), jsonOrNull(type)},     {QStringLiteral("size"), jsonOrNull(size)},
            {QStringLiteral("offset"), jsonOrNull(offset)}, {QStringLiteral("atime"), jsonOrNull(atime)},
            {QStringLiteral("mtime"), jsonOrNull(mtime)},   {QStringLiteral("filecount"), jsonOrNull(filecount)}};
}

std::optional<QString> NasAlbum::intactPath() const
{
    return getFileRemotePath(path, filename);
}

AlbumCategory NasAlbum::category() const
{
    if (!filename || filename->isEmpty())
        return AlbumCategory::others;
    // Relies on people being the first enumerator and others the last. Whole names are compared:
    // "人物" gives people, "人物2" falls through to others.
    for (int c = int(AlbumCategory::people); c <= int(AlbumCategory::others); ++c) {
        if (AlbumCategoryExt::names(AlbumCategory(c)).contains(*filename))
            return AlbumCategory(c);
    }
    return AlbumCategory::others;
}

QString NasAlbum::categoryPath() const
{
    return AlbumCategoryExt::assetPath(category());
}

int NasAlbum::compareTo(const NasAlbum &other) const
{
    using namespace total_order;
    // "其他" goes last; then newer first, then by index. Absent values sort after present ones and
    // remaining ties fall to the name and folder, so the order is total.
    const bool othersA = filename == kOthersName;
    const bool othersB = other.filename == kOthersName;
    // When just one of the two is "其他", 1 places this album after the other, whatever the times.
    // Two such albums go on to the time comparison.
    if (othersA != othersB)
        return othersA ? 1 : -1;
    if (int c = compareOptional(mtime, other.mtime, descending))
        return c;
    if (int c = compareOptional(index, other.index, ascending))
        return c;
    if (int c = text(filename, other.filename))
        return c;
    return text(path, other.path);
}

bool NasAlbum::operator==(const NasAlbum &other) const
{
    // filecount and index are left out, so a changed file count alone does not make albums differ.
    // Nor does compareTo() returning 0 imply equality: it ignores size, for one.
    return path == other.path && filename == other.filename && type == other.type && size == other.size &&
           offset == other.offset && atime == other.atime && mtime == other.mtime;
}
