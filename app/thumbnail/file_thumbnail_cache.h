#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>

#include <optional>

class LoginState;
class NasFile;

// The result of storing a full-size image.
struct FileSave
{
    bool success = false;
    std::optional<QString> path;  // the copy under the file's own name
};

// Where a file's full picture is cached and what is there, found in one look.
struct OriginFiles
{
    QString source;  // the origin file's path; empty when the entry folder cannot be made
    bool sourceExists = false;
    std::optional<QString> named;  // the copy under the file's own name; none when no safe name
    bool namedExists = false;
    bool listVariantExists = false;  // the variant the file lists show, made beside the origin
};

/**
 * The per-user thumbnail disk cache: root = documents + "/" + user + "/thumbnailImages/", one folder
 * per MD5 of a file key, one file per thumbnail variant, plus "source" and a copy under the file's
 * name for full-size images. No index, no expiry; entries go only with clean(). Stateless: every
 * call names the login state of the user whose folder it works in, so a caller made for one user
 * never reads or writes the next one's; a state that has gone or ended has no folder, and calls
 * for it find nothing and write nothing. File work runs off the UI thread. Reads answer none and
 * writes false on any failure. A name from the NAS never places a file outside its entry folder.
 */
class FileThumbnailCache
{
public:
    // "" when the state has gone or ended.
    static QString getCacheDirPath(const LoginState *login);
    static QString getMd5(const QString &text);
    static QString getCacheFilePath(const LoginState *login, const QString &fileKey);
    static QCoro::Task<QString> ensureThumbnailDir(QPointer<LoginState> login, QString fileKey);
    static QCoro::Task<QString> getThumbnailFilePath(QPointer<LoginState> login, QString fileKey, QString thumbnailKey);
    // The variant's bytes, else those of another variant of the file, else none.
    static QCoro::Task<std::optional<QByteArray>> getThumbnailFileBytes(QPointer<LoginState> login, QString fileKey,
                                                                        QString thumbnailKey);
    // The same, telling whether the bytes are the variant asked for or another one (made for
    // another size, so perhaps smaller than this one needs).
    struct VariantBytes
    {
        std::optional<QByteArray> bytes;
        bool exact = false;
    };
    static QCoro::Task<VariantBytes> findThumbnailVariant(QPointer<LoginState> login, QString fileKey,
                                                          QString thumbnailKey);
    static QCoro::Task<std::optional<QString>> getFirstThumbnailFilePath(QPointer<LoginState> login, NasFile file);
    // True when the variant is on disk afterwards; an existing variant is not written again.
    static QCoro::Task<bool> saveFileThumbBytesToCache(QPointer<LoginState> login, QByteArray bytes, QString fileKey,
                                                       QString thumbnailKey);
    static QCoro::Task<bool> saveImageToCache(QPointer<LoginState> login, QString fileKey, QString thumbnailKey,
                                              QImage image);
    // shown: the picture already decoded from the bytes, when the caller has it; the variant is
    // then scaled from it, so the bytes are not decoded a second time.
    static QCoro::Task<bool> saveThumbFile(QPointer<LoginState> login, NasFile file, QByteArray bytes, double width,
                                           double height, QImage shown = {});
    static QCoro::Task<QString> getOriginImageFilePath(QPointer<LoginState> login, NasFile file);
    // The origin path (the entry folder made), the named copy's path, and whether each exists.
    static QCoro::Task<OriginFiles> findOriginFiles(QPointer<LoginState> login, NasFile file);
    static QCoro::Task<FileSave> saveOriginImageToCache(QPointer<LoginState> login, std::optional<NasFile> file,
                                                        QByteArray bytes, QImage shown = {});
    // The origin file is on disk already and its picture, decoded as shown, is on screen: answers
    // as saveOriginImageToCache would, without reading the origin back. The copy under the file's
    // name is linked to the origin when missing, and the list-size variant is made from the shown
    // picture when missing.
    static QCoro::Task<FileSave> keepShownOrigin(QPointer<LoginState> login, NasFile file, QImage shown);
    static QCoro::Task<qint64> cacheSize(QPointer<LoginState> login);
    // Starts deleting the user's root and returns at once.
    static void clean(const LoginState *login);

    // The file's NAS name as a single safe path segment; none when nothing safe is left.
    static std::optional<QString> safeEntryName(const QString &name);
};

class FileThumbnailCacheHelper
{
public:
    // An existing cached variant file of the NAS file.
    static QCoro::Task<std::optional<QString>> getThumbnailFile(QPointer<LoginState> login, NasFile file);
};
