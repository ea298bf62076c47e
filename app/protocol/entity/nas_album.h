#pragma once

#include "protocol/ext/ordered_json.h"

#include <QJsonObject>
#include <QVariantMap>
#include <QString>
#include <QStringList>

#include <optional>

// Category of a smart-album folder; the order is the lookup order of the names.
enum class AlbumCategory { people, animal, plaint, scene, place, goods, traffic, foods, cartoon, others };

namespace AlbumCategoryExt {
// The folder names the NAS gives a category's folders.
QStringList names(AlbumCategory category);
QString simpleName(AlbumCategory category);
QString assetPath(AlbumCategory category);
}  // namespace AlbumCategoryExt

/**
 * One smart-album category folder as the album set-up answer lists it. A value; only `index` is
 * set after decoding, by whoever orders the albums for display.
 */
class NasAlbum
{
public:
    std::optional<QString> path;      // folder that holds the album folder
    std::optional<QString> filename;  // the album folder's name
    std::optional<QString> type;
    std::optional<qint64> size;
    std::optional<qint64> offset;
    std::optional<qint64> atime;
    std::optional<qint64> mtime;
    std::optional<qint64> filecount;
    std::optional<qint64> index;  // display order, not serialised

    // None when a text member carries another type.
    static std::optional<NasAlbum> fromJson(const QVariantMap &json);
    static std::optional<NasAlbum> fromJson(const QJsonObject &json) { return fromJson(json.toVariantMap()); }
    JsonMembers toJson() const;

    std::optional<QString> intactPath() const;
    AlbumCategory category() const;
    QString categoryPath() const;

    // "其他" always last; otherwise newer first, then by index; a total order (see the source).
    int compareTo(const NasAlbum &other) const;
    bool operator==(const NasAlbum &other) const;
};
