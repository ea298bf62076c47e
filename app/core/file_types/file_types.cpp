/*
 * Maps a file suffix to a name, an icon and a media kind through one fixed table, scanned row by
 * row. The list of video suffixes is derived from the same table, so a suffix added to a video row
 * reaches both the lookup and that list.
 */
#include "core/file_types/file_types.h"

const FileType &FileTypes::folder()
{
    static const FileType type{{}, QStringLiteral("folder"), MediaType::other};
    return type;
}

const QList<FileType> &FileTypes::table()
{
    // Name and media kind are independent: "gif" has its own icon but counts as an image, and
    // "pptx" is named "ppt" but counts as a doc. Suffixes must be lower-case here, because the
    // lookup lowers only the text it is asked for.
    static const QList<FileType> rows{
        {{QString()}, QStringLiteral("unknown"), MediaType::other},
        {{QStringLiteral("ps")}, QStringLiteral("video"), MediaType::video},
        {QStringList{"mp3", "aac", "ogg", "wav", "wma", "flac", "m4a", "amr", "ape"}, QStringLiteral("audio"),
         MediaType::audio},
        {QStringList{"flv", "3gp", "avi", "mov", "mp4", "rm", "rmvb", "mkv", "webm", "m4v"}, QStringLiteral("video"),
         MediaType::video},
        {QStringList{"doc", "docx"}, QStringLiteral("doc"), MediaType::doc},
        {QStringList{"gif"}, QStringLiteral("gif"), MediaType::image},
        {QStringList{"html", "htm", "xml"}, QStringLiteral("html"), MediaType::txt},
        {QStringList{"pdf"}, QStringLiteral("pdf"), MediaType::pdf},
        {QStringList{"bmp", "psd", "png", "jpg", "jpeg", "cdr", "svg", "dxf", "webp", "heic", "heif"},
         QStringLiteral("image"), MediaType::image},
        {QStringList{"ppt", "pptx"}, QStringLiteral("ppt"), MediaType::doc},
        {QStringList{"rar", "7z", "gz", "zip"}, QStringLiteral("zip"), MediaType::zip},
        {QStringList{"exe", "ipa", "dmg"}, QStringLiteral("exe"), MediaType::exe},
        {QStringList{"xls", "xlsx", "xlsb", "xltx", "xlsm"}, QStringLiteral("xlsx"), MediaType::doc},
        {QStringList{"txt"}, QStringLiteral("txt"), MediaType::txt},
        {QStringList{"numbers"}, QStringLiteral("numbers"), MediaType::doc},
        {QStringList{"pages"}, QStringLiteral("pages"), MediaType::doc},
        {QStringList{"key"}, QStringLiteral("key"), MediaType::doc},
        {QStringList{"md", "sql", "json", "bat", "text", "jar", "js", "css"}, QStringLiteral("txt_default"),
         MediaType::doc},
    };
    return rows;
}

FileType FileTypes::getFileType(const std::optional<QString> &suffix)
{
    // Only an absent suffix means a folder; a suffix that is present but empty gives "unknown".
    if (!suffix)
        return folder();
    const QString lower = suffix->toLower();
    for (const FileType &row : table()) {
        if (row.suffixes.contains(lower))
            return row;
    }
    // The new type carries the suffix asked for, so the types for "abc" and "xyz" compare unequal
    // although both are named "unknown".
    return FileType{{lower}, QStringLiteral("unknown"), MediaType::other};
}

QString FileTypes::getAssetImage(const FileType &type)
{
    // The name is part of the file name, so renaming a row needs an icon to match: "docx" leads to
    // ic_doc.png.
    return QStringLiteral("assets/images/types/ic_") + type.name + QStringLiteral(".png");
}

QStringList FileTypes::videoSuffix()
{
    QStringList out;
    for (const FileType &row : table()) {
        if (row.type != MediaType::video)
            continue;
        for (const QString &s : row.suffixes) {
            // Several rows can be of kind video, so a suffix is added once, in table order: the
            // list begins ps, flv, 3gp.
            if (!out.contains(s))
                out << s;
        }
    }
    return out;
}

QString FileTypes::videoSuffixString()
{
    return videoSuffix().join(QLatin1Char(','));
}
