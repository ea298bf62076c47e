#include "thumbnail/file_thumbnail_cache.h"

#include "thumbnail/file_thumbnail_util.h"
#include "thumbnail/file_thumbnail_view_model.h"
#include <core/logger/log.h>
#include <login/repository/login_state.h>
#include <protocol/entity/nas_file.h>

#include <kit/screen_util.h>
#include <platform/app_paths.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kSource = QStringLiteral("source");
// Ends the name of a cache file still being written.
const QString kPartSuffix = QStringLiteral(".part");

void cacheLog(const QString &text)
{
    Log::shared().info(QStringLiteral("fileFind"), text);
}

// No folder (no user's cache) gives no path, never one at the file system's root.
QString join(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return {};
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Worker side: the entry folder made (a plain file in its place removed); "" when it cannot be.
QString ensureDir(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (info.exists() && !info.isDir() && !QFile::remove(path))
        return {};
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return {};
    return path;
}

bool sameFile(const struct stat &a, const QString &path)
{
    struct stat b
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The first thumbnail variant of the folder, in listing order. The origin image and its copy under
// the file's own name (ownName when known, else recognised as a link of the origin) are full
// pictures: handed on as a thumbnail, they would be decoded whole a second time.
QString firstVariant(const QString &folder, const QString &ownName = {})
{
    struct stat origin
    {
    };
    const bool hasOrigin = ::stat(QFile::encodeName(join(folder, kSource)).constData(), &origin) == 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name == kSource || (!ownName.isEmpty() && name == ownName) || name.endsWith(kPartSuffix))
            continue;
        if (hasOrigin && sameFile(origin, it.filePath()))
            continue;
        return it.filePath();
    }
    return {};
}

// A cached file that is there to be read. Cache files are not synced to the disk, so a crash may
// leave one empty: that one counts as missing and is written again.
bool hasContent(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size > 0;
}

bool writeIfMissing(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return false;
    if (hasContent(path))
        return true;
    // Written whole under a temporary name, so a reader never sees half a thumbnail. No sync: all
    // of it can be fetched again, and a sync per picture costs more than the picture's decode.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX") + kPartSuffix);
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    // Replaces an empty leftover; a twin written meanwhile holds the same bytes.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

// The named copy is the origin file under a second name: the full picture is written once. A
// file system without links gets a written copy.
bool linkOrWrite(const QString &origin, const QString &path, const QByteArray &bytes)
{
    if (hasContent(path))
        return true;
    QFile::remove(path);
    if (::link(QFile::encodeName(origin).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    return writeIfMissing(path, bytes);
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// A read of the cache and the line to log about it.
struct Found
{
    std::optional<QByteArray> bytes;
    QString note;
    bool exact = false;
};

// The variant of 32 x 32 design units the file lists show, made beside every cached origin.
double listVariantSide()
{
    return kit::ScreenUtil::w(32);
}

QString listVariantKey()
{
    return buildThumbnailUniqueKey(int(listVariantSide()), int(listVariantSide()), 100, 0, 0);
}

// The key names the file only; it is the same for every user.
QString fileKeyOf(const NasFile &file)
{
    return FileThumbnailViewModel::fromNasFile(file, nullptr)->thumbnailKey();
}
}  // namespace

std::optional<QString> FileThumbnailCache::safeEntryName(const QString &name)
{
    QString out = name;
    out.replace(QLatin1Char('/'), QLatin1Char('_'));
    out.replace(QLatin1Char('\\'), QLatin1Char('_'));
    out.remove(QChar(0));
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return std::nullopt;
    return out;
}

QString FileThumbnailCache::getCacheDirPath(const LoginState *login)
{
    if (!login || login->ended())
        return {};
    const QString mobile = login->signedInMobile();
    // The user's number names a folder; anything in it that could leave the documents folder goes.
    const QString user = mobile.isEmpty() ? QString() : safeEntryName(mobile).value_or(QStringLiteral("_"));
    // Not made here: the first entry folder is made with its parents.
    return platform::AppPaths::documentsPath() + QLatin1Char('/') + user + QStringLiteral("/thumbnailImages/");
}

QString FileThumbnailCache::getMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString FileThumbnailCache::getCacheFilePath(const LoginState *login, const QString &fileKey)
{
    const QString root = getCacheDirPath(login);
    return root.isEmpty() ? QString() : root + getMd5(fileKey);
}

QCoro::Task<QString> FileThumbnailCache::ensureThumbnailDir(QPointer<LoginState> login, QString fileKey)
{
    const QString path = getCacheFilePath(login, fileKey);
    if (path.isEmpty())
        co_return QString();
    auto work = onPool(FileThumbnailUtil::ioPool(), [path] { return ensureDir(path); });
    co_return co_await work;
}

QCoro::Task<QString> FileThumbnailCache::getThumbnailFilePath(QPointer<LoginState> login, QString fileKey,
                                                              QString thumbnailKey)
{
    const QString folder = co_await ensureThumbnailDir(login, fileKey);
    co_return folder.isEmpty() ? QString() : join(folder, thumbnailKey);
}

QCoro::Task<std::optional<QByteArray>> FileThumbnailCache::getThumbnailFileBytes(QPointer<LoginState> login,
                                                                                 QString fileKey, QString thumbnailKey)
{
    const VariantBytes found =
        co_await findThumbnailVariant(std::move(login), std::move(fileKey), std::move(thumbnailKey));
    co_return found.bytes;
}

QCoro::Task<FileThumbnailCache::VariantBytes> FileThumbnailCache::findThumbnailVariant(QPointer<LoginState> login,
                                                                                       QString fileKey,
                                                                                       QString thumbnailKey)
{
    const QString folder = getCacheFilePath(login, fileKey);
    if (folder.isEmpty())
        co_return VariantBytes{};
    auto work = onPool(FileThumbnailUtil::ioPool(), [folder, thumbnailKey]() -> Found {
        if (ensureDir(folder).isEmpty())
            return {std::nullopt, QStringLiteral("find localThumbFile: no folder ") + folder};
        const QString path = join(folder, thumbnailKey);
        if (QFileInfo(path).isFile())
            return {readAll(path), QStringLiteral("find localThumbFile: ") + path + QStringLiteral(" exist"), true};
        const QString first = firstVariant(folder);
        if (first.isEmpty())
            return {std::nullopt, QStringLiteral("find localThumbFile: ") + path +
                                      QStringLiteral(" not exist, try find firstThumbFile under DIR: ") + folder};
        return {readAll(first), QStringLiteral("find first thumbFile: ") + first};
    });
    Found found = co_await work;
    cacheLog(found.note);
    co_return VariantBytes{std::move(found.bytes), found.exact};
}

QCoro::Task<std::optional<QString>> FileThumbnailCache::getFirstThumbnailFilePath(QPointer<LoginState> login,
                                                                                  NasFile file)
{
    const QString fileKey = fileKeyOf(file);
    cacheLog(QStringLiteral("obtain fileKey from nasFile: ") + file.toString() + QStringLiteral(", and return: ") +
             fileKey);
    const QString folder = getCacheFilePath(login, fileKey);
    if (folder.isEmpty())
        co_return std::nullopt;
    const QString ownName = safeEntryName(file.name.value_or(QString())).value_or(QString());
    auto work = onPool(FileThumbnailUtil::ioPool(), [folder, ownName] {
        return ensureDir(folder).isEmpty() ? QString() : firstVariant(folder, ownName);
    });
    QString first = co_await work;
    if (first.isEmpty())
        co_return std::nullopt;
    co_return first;
}

QCoro::Task<bool> FileThumbnailCache::saveFileThumbBytesToCache(QPointer<LoginState> login, QByteArray bytes,
                                                                QString fileKey, QString thumbnailKey)
{
    const QString folder = getCacheFilePath(login, fileKey);
    if (folder.isEmpty())
        co_return false;
    const QString path = join(folder, thumbnailKey);
    auto work = onPool(FileThumbnailUtil::writePool(),
                       [folder, path, bytes] { return !ensureDir(folder).isEmpty() && writeIfMissing(path, bytes); });
    bool ok = co_await work;
    if (ok)
        cacheLog(QStringLiteral("save fileThumb to ") + path);
    co_return ok;
}

QCoro::Task<bool> FileThumbnailCache::saveImageToCache(QPointer<LoginState> login, QString fileKey,
                                                       QString thumbnailKey, QImage image)
{
    const QString folder = getCacheFilePath(login, fileKey);
    if (image.isNull() || folder.isEmpty())
        co_return false;
    const QString path = join(folder, thumbnailKey);
    // Encoded where it is written, in one trip: the decode pool is left to the decodes the next
    // rows wait for, and a thumbnail already on disk is not encoded again.
    auto work = onPool(FileThumbnailUtil::writePool(), [folder, path, image = std::move(image)] {
        if (hasContent(path))
            return true;
        const std::optional<QByteArray> png = FileThumbnailUtil::encodePng(image);
        return png && !ensureDir(folder).isEmpty() && writeIfMissing(path, *png);
    });
    const bool ok = co_await work;
    if (ok)
        cacheLog(QStringLiteral("save fileThumb to ") + path);
    co_return ok;
}

QCoro::Task<bool> FileThumbnailCache::saveThumbFile(QPointer<LoginState> login, NasFile file, QByteArray bytes,
                                                    double width, double height, QImage shown)
{
    const QString thumbnailKey = buildThumbnailUniqueKey(int(width), int(height), 100, 0, 0);
    const QString fileKey = fileKeyOf(file);
    const QString path = join(getCacheFilePath(login, fileKey), thumbnailKey);
    if (path.isEmpty())
        co_return false;
    if (hasContent(path))
        co_return true;
    // A shown picture no smaller than the variant stands in for the bytes.
    const qreal ratio = FileThumbnailUtil::devicePixelRatio();
    const bool fromShown =
        !shown.isNull() && shown.width() >= std::ceil(width * ratio) && shown.height() >= std::ceil(height * ratio);
    QImage image;
    if (fromShown)
        image = co_await FileThumbnailUtil::scaleDecoded(std::move(shown), width, height);
    else
        image = co_await FileThumbnailUtil::decodeBytes(std::move(bytes), width, height);
    if (image.isNull())
        co_return false;
    const bool ok = co_await saveImageToCache(login, fileKey, thumbnailKey, image);
    cacheLog(QStringLiteral("save thumbnail to local: ") + path);
    co_return ok;
}

QCoro::Task<QString> FileThumbnailCache::getOriginImageFilePath(QPointer<LoginState> login, NasFile file)
{
    const QString folder = co_await ensureThumbnailDir(login, fileKeyOf(file));
    co_return folder.isEmpty() ? QString() : join(folder, kSource);
}

QCoro::Task<OriginFiles> FileThumbnailCache::findOriginFiles(QPointer<LoginState> login, NasFile file)
{
    const QString path = getCacheFilePath(login, fileKeyOf(file));
    if (path.isEmpty())
        co_return OriginFiles{};
    const std::optional<QString> name = safeEntryName(file.name.value_or(QString()));
    const QString variant = listVariantKey();
    auto work = onPool(FileThumbnailUtil::ioPool(), [path, name, variant] {
        OriginFiles found;
        const QString folder = ensureDir(path);
        if (folder.isEmpty())
            return found;
        found.source = join(folder, kSource);
        found.sourceExists = hasContent(found.source);
        found.listVariantExists = hasContent(join(folder, variant));
        if (name) {
            found.named = join(folder, *name);
            found.namedExists = hasContent(*found.named);
        }
        return found;
    });
    co_return co_await work;
}

QCoro::Task<FileSave> FileThumbnailCache::saveOriginImageToCache(QPointer<LoginState> login,
                                                                 std::optional<NasFile> file, QByteArray bytes,
                                                                 QImage shown)
{
    // Nothing to store leaves no empty origin file behind.
    if (!file || bytes.isEmpty())
        co_return FileSave{};
    const std::optional<QString> name = safeEntryName(file->name.value_or(QString()));
    const QString origin = co_await getOriginImageFilePath(login, *file);
    if (origin.isEmpty() || !name || *name == kSource)
        co_return FileSave{};
    const QString folder = QFileInfo(origin).path();
    const QString real = join(folder, *name);
    // The real copy sits directly in the entry folder whatever the NAS called the file.
    if (QFileInfo(real).absolutePath() != QFileInfo(origin).absolutePath())
        co_return FileSave{};
    auto work = onPool(FileThumbnailUtil::writePool(), [origin, real, bytes] {
        if (hasContent(origin))
            return false;
        return writeIfMissing(origin, bytes) && linkOrWrite(origin, real, bytes);
    });
    bool written = co_await work;
    if (written) {
        cacheLog(QStringLiteral("save origin to local: ") + origin);
        cacheLog(QStringLiteral("save realFile to local: ") + real);
    }
    const double side = listVariantSide();
    unownedStart(saveThumbFile(login, *file, bytes, side, side, std::move(shown)));
    co_return FileSave{true, real};
}

QCoro::Task<FileSave> FileThumbnailCache::keepShownOrigin(QPointer<LoginState> login, NasFile file, QImage shown)
{
    const std::optional<QString> name = safeEntryName(file.name.value_or(QString()));
    const QString fileKey = fileKeyOf(file);
    const QString folder = getCacheFilePath(login, fileKey);
    if (!name || *name == kSource || folder.isEmpty())
        co_return FileSave{};
    const double side = listVariantSide();
    const QString variant = join(folder, listVariantKey());
    const QString origin = join(folder, kSource);
    const QString real = join(folder, *name);
    enum class Copy { there, made, missing };
    struct Kept
    {
        Copy copy = Copy::missing;
        bool variant = false;
    };
    // One trip to the disk: the copy made when missing, and whether the variant is there.
    auto work = onPool(FileThumbnailUtil::writePool(), [origin, real, variant] {
        Kept kept;
        kept.variant = hasContent(variant);
        if (hasContent(real)) {
            kept.copy = Copy::there;
        } else if (hasContent(origin)) {
            // An empty leftover of a crash goes first.
            QFile::remove(real);
            if (::link(QFile::encodeName(origin).constData(), QFile::encodeName(real).constData()) == 0 ||
                QFile::copy(origin, real))
                kept.copy = Copy::made;
        }
        return kept;
    });
    const Kept kept = co_await work;
    if (kept.copy == Copy::made)
        cacheLog(QStringLiteral("save realFile to local: ") + real);
    // Rarely missing (a cache written before variants were made): awaited, not left running.
    if (!kept.variant)
        co_await saveThumbFile(login, file, QByteArray(), side, side, std::move(shown));
    // Sharing hands the copy on: named only when it is there.
    co_return FileSave{true, kept.copy == Copy::missing ? std::nullopt : std::optional<QString>(real)};
}

QCoro::Task<qint64> FileThumbnailCache::cacheSize(QPointer<LoginState> login)
{
    const QString root = getCacheDirPath(login);
    if (root.isEmpty())
        co_return 0;
    auto work = onPool(FileThumbnailUtil::ioPool(), [root]() -> qint64 {
        if (!QFileInfo(root).isDir())
            return 0;
        qint64 total = 0;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    });
    co_return co_await work;
}

void FileThumbnailCache::clean(const LoginState *login)
{
    const QString root = getCacheDirPath(login);
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return;
    // Renamed away first, so a load starting now finds an empty cache rather than a half-deleted one.
    const QString doomed =
        root.chopped(1) + QStringLiteral(".deleting-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString target = QDir().rename(root.chopped(1), doomed) ? doomed : root;
    (void)QtConcurrent::run(FileThumbnailUtil::ioPool(), [target] { QDir(target).removeRecursively(); });
}

QCoro::Task<std::optional<QString>> FileThumbnailCacheHelper::getThumbnailFile(QPointer<LoginState> login, NasFile file)
{
    const std::optional<QString> path =
        co_await FileThumbnailCache::getFirstThumbnailFilePath(std::move(login), std::move(file));
    if (!path || !QFileInfo(*path).isFile())
        co_return std::nullopt;
    co_return path;
}
