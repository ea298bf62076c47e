#pragma once

#include <core/file_types/file_types.h>
#include <login/repository/login_state.h>

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <variant>

/**
 * What every kind of file entry derives the same way: suffix, type, shown time, thumbnail key and
 * the transfer server's download and ranged-read addresses. Stateless; entries mix it in. The
 * address builders never fail toward the caller: any failure gives the empty text, also a proxy
 * that cannot convert a video address (the raw one carries the per-file token). Each call asks
 * for a fresh per-file token (and, where the address needs them, the NAS's size and MD5).
 */
class FileProperty
{
public:
    // None for no name; "" without a "."; else the text after the last "." as written.
    static std::optional<QString> getSuffix(const std::optional<QString> &name);
    static std::optional<FileType> getFileType(const std::optional<QString> &name);
    // "yyyy-M-d HH:mm" in local time; a stamp of fewer than 13 digits counts as seconds.
    using Time = std::variant<std::monostate, qint64, QDateTime>;
    static QString getFormatTime(const Time &time);
    static std::optional<QString> getFileThumbnailKey(const std::optional<QString> &path, qint64 size);

    // The addresses of the user whose login state is given: its transfer server and, where the
    // address carries it, its access token, both as they stand when the call starts. No state (or
    // one that has ended) gives the empty text.
    static QCoro::Task<QString> getFileHttpDownloadURL(QString nasPath, QString fileName,
                                                       std::optional<FileType> fileType, QPointer<LoginState> login);
    static QCoro::Task<QString> getFileHttpRangeDownloadURL(QString fileName, QString nasPath,
                                                            std::optional<FileType> fileType,
                                                            QPointer<LoginState> login);
    // The transfer server's upload address for an upload token, relative to the transfer client.
    static QString getFileHttpUploadURL(const QString &token);

    // How the transfer server answered an upload: the bytes are stored, the NAS is full, or any
    // other answer (none, empty, or one that says something else).
    enum class UploadAnswer { stored, deviceFull, refused };
    static UploadAnswer uploadAnswerOf(const std::optional<QVariantMap> &data);

    // The NAS's size and MD5 of a file, asked for the given user; the file module supplies the
    // source at start-up.
    struct SizeMd5
    {
        std::optional<qint64> size;
        std::optional<QString> md5;
    };
    using SizeMd5Source =
        std::function<QCoro::Task<std::optional<SizeMd5>>(QString folder, QString name, QPointer<LoginState> login)>;
    static void setSizeMd5Source(SizeMd5Source source);

    // The per-file operation token (type 0 upload, 1 download) of the given user; by default asked
    // of the control server at "nas/user/upload/userInfo" with that user's token, none without a
    // user. The account service may install its own.
    using TokenSource =
        std::function<QCoro::Task<std::optional<QString>>(QString path, int type, QPointer<LoginState> login)>;
    static void setFileOperationTokenSource(TokenSource source);
    // Through the installed source when there is one.
    static QCoro::Task<std::optional<QString>> fileOperationToken(QString path, int type, QPointer<LoginState> login);
    static QCoro::Task<std::optional<QString>> requestFileOperationToken(QString path, int type,
                                                                         QPointer<LoginState> login);

    // The video proxy's local address for a media address; the address itself when the proxy
    // gives none or cannot be asked.
    static QCoro::Task<QString> convertUrl(QString sourceUrl);
};

// "%.1fG", "%.1fM", "%.1fK" in units of 1,024, else "%dB"; none for none.
std::optional<QString> getFormatFileSize(std::optional<qint64> size);
