/*
 * Treats one folder as the photo album: saves copies into it, lists its images and videos, and
 * copies assets out again. The listing gives each file an identifier made of name, size and
 * modification time; export takes it apart and checks it against the file on disk, so no index is
 * kept. The folder is looked up anew on each call, so a changed folder applies from the next call.
 */
#include "platform/photo_library.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace platform {

PhotoLibrary &PhotoLibrary::instance()
{
    static PhotoLibrary library;
    return library;
}

QString PhotoLibrary::folder() const
{
    return m_folder.isEmpty() ? AppPaths::documentsDir() + QStringLiteral("/PhotoLibrary") : m_folder;
}

void PhotoLibrary::setFolder(const QString &folder)
{
    m_folder = folder;
}

bool PhotoLibrary::saveImage(const QString &path)
{
    const QFileInfo source(path);
    if (!source.isFile())
        return false;
    QDir dir(folder());
    if (!dir.exists() && !QDir().mkpath(dir.path()))
        return false;
    // The album never overwrites: a taken name gets a counter.
    QString name = source.fileName();
    // With "a.jpg" and "a_1.jpg" taken, i reaches 2 and the copy becomes "a_2.jpg"; the counter
    // goes before the last suffix only.
    for (int i = 1; dir.exists(name); ++i)
        name = source.completeBaseName() + QStringLiteral("_%1.").arg(i) + source.suffix();
    return QFile::copy(path, dir.filePath(name));
}

namespace {

bool isBareName(const QString &name)
{
    // Separators, "." and ".." are refused so that the name joined to the album folder names a
    // direct entry of it.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0)) && name != QLatin1String(".") && name != QLatin1String("..");
}

int typeOf(const QString &suffix)
{
    static const QStringList images{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"),
                                    QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("dng")};
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                    QStringLiteral("3gp"), QStringLiteral("avi"), QStringLiteral("mkv")};
    const QString s = suffix.toLower();
    if (images.contains(s))
        return PhotoLibrary::image;
    if (videos.contains(s))
        return PhotoLibrary::video;
    // Zero matches neither request type, and assets() skips such files.
    return 0;
}

}  // namespace

QString PhotoLibrary::idFor(const QString &name, qint64 size, qint64 modifiedMs)
{
    return name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QString::number(modifiedMs);
}

std::optional<qint64> PhotoLibrary::sizeOfId(const QString &id)
{
    const QStringList parts = id.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return std::nullopt;
    bool ok = false;
    // Counted from the end, because the name itself may hold '|': "a|b.jpg|2048|1700" splits into
    // four parts and gives 2048.
    const qint64 size = parts.at(parts.size() - 2).toLongLong(&ok);
    return ok ? std::optional<qint64>(size) : std::nullopt;
}

QList<PhotoAsset> PhotoLibrary::assets(RequestType type) const
{
    QList<PhotoAsset> out;
    const QDir dir(folder());
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        const int kind = typeOf(info.suffix());
        // common is no kind of its own, so it skips the comparison and lets both kinds through.
        if (kind == 0 || (type != common && kind != type))
            continue;
        const QDateTime modified = info.lastModified();
        const QDateTime born = info.birthTime();
        // File systems that record no birth time give an invalid one, and the modification time
        // stands in.
        const QDateTime created = born.isValid() && born < modified ? born : modified;
        PhotoAsset asset;
        asset.id = idFor(info.fileName(), info.size(), modified.toMSecsSinceEpoch());
        asset.title = info.fileName();
        asset.relativePath = info.fileName();
        asset.type = kind;
        asset.createTime = created.toMSecsSinceEpoch() / 1000.0;
        asset.modifyTime = modified.toMSecsSinceEpoch() / 1000.0;
        asset.size = info.size();
        out << asset;
    }
    // Stable, so assets with equal creation times stay in the name order of the directory listing.
    std::stable_sort(out.begin(), out.end(),
                     [](const PhotoAsset &a, const PhotoAsset &b) { return a.createTime > b.createTime; });
    return out;
}

QString PhotoLibrary::exportAsset(const QString &assetId, const QString &targetFolder) const
{
    // A plain name, or a content identifier whose size and time must still hold.
    QString name = assetId;
    std::optional<std::pair<qint64, qint64>> content;
    const QStringList parts = assetId.split(QLatin1Char('|'));
    if (parts.size() >= 3) {
        bool sizeOk = false;
        bool timeOk = false;
        const qint64 size = parts.at(parts.size() - 2).toLongLong(&sizeOk);
        const qint64 ms = parts.last().toLongLong(&timeOk);
        // Both numbers must parse; otherwise the whole text stays a plain name, since a file name
        // may itself contain '|'.
        if (sizeOk && timeOk) {
            name = parts.mid(0, parts.size() - 2).join(QLatin1Char('|'));
            content = std::make_pair(size, ms);
        }
    }
    // Nothing outside the album is ever read.
    if (!isBareName(name))
        return {};
    const QFileInfo source(QDir(folder()).filePath(name));
    if (!source.isFile() || !QDir().mkpath(targetFolder))
        return {};
    // Times compare in whole milliseconds, as idFor() wrote them; a plain name skips this check.
    if (content && (source.size() != content->first || source.lastModified().toMSecsSinceEpoch() != content->second))
        return {};
    const QString target = QDir(targetFolder).filePath(name);
    // QFile::copy refuses an existing target, so an earlier export goes first, and only once the
    // source has passed its checks.
    QFile::remove(target);
    return QFile::copy(source.filePath(), target) ? target : QString();
}

QStringList PhotoLibrary::savedFiles() const
{
    return QDir(folder()).entryList(QDir::Files, QDir::Name);
}

}  // namespace platform
