#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The media kind of a file type; the order is part of the stored form.
enum class MediaType { audio, video, txt, other, exe, zip, doc, image, pdf };

// One row of the suffix table: the lower-case suffixes (no dot) sharing a name and media kind.
struct FileType
{
    QStringList suffixes;
    QString name;  // also names the type's icon
    MediaType type = MediaType::other;

    bool operator==(const FileType &) const = default;
};

/**
 * The suffix-to-type table every file entry uses to tell its kind and icon. Stateless; lookups
 * never fail: an unknown suffix yields a fresh "unknown" type of media kind other.
 */
class FileTypes
{
public:
    static const FileType &folder();
    // The table rows in lookup order.
    static const QList<FileType> &table();

    // No suffix means a folder; the suffix is matched lower-cased, first row wins.
    static FileType getFileType(const std::optional<QString> &suffix);
    static QString getAssetImage(const FileType &type);
    static QStringList videoSuffix();
    static QString videoSuffixString();
};
