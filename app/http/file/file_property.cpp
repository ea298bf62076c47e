/*
 * Builds the addresses under which NAS files are uploaded, downloaded and streamed, and derives
 * suffixes, types, times and sizes for display. An address method notes the login state's server
 * and access token, waits for a per-file operation token, and adds size and MD5 where the chosen
 * address needs them. Shard addresses go through convertUrl() and count only if it changed them;
 * direct and range addresses are returned as built. An empty text means that there is no address.
 * The sources for tokens and for size and MD5 can be replaced for the whole process.
 */
#include "http/file/file_property.h"

#include "http/file/vistrel.h"

#include "http/http_client.h"
#include <core/logger/log.h>
#include <login/repository/area_lbs_manager.h>

#include <kit/path_join.h>
#include <platform/platform_os.h>

#include <QRegularExpression>
#include <QUrl>

namespace {
// One of each per process, so setting one affects every later call. While unset, size and MD5 stay
// unknown and the token is requested from the server.
FileProperty::SizeMd5Source s_sizeMd5;
FileProperty::TokenSource s_token;

// Escapes slashes and separators too, so a value cannot end its query parameter early: "/a b&c"
// becomes "%2Fa%20b%26c". The result is plain ASCII, which makes the Latin-1 conversion lossless.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// "/a/b.mp4" gives "/a"; both "/b.mp4" and "b.mp4" give an empty text.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Arguments are taken by value here and in the other coroutines, because a reference could dangle
// once the coroutine is suspended.
QCoro::Task<std::optional<QString>> operationToken(QString path, QPointer<LoginState> login)
{
    return FileProperty::fileOperationToken(path, 1, login);
}

// An MD5 is 32 hexadecimal digits; anything else the NAS sends is no MD5.
bool isMd5(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return re.match(text).hasMatch();
}

// Size 0 and "" stand in for what the NAS does not tell, or tells in no usable form.
QCoro::Task<QPair<qint64, QString>> sizeAndMd5(QString path, QString name, QPointer<LoginState> login)
{
    if (!s_sizeMd5)
        co_return qMakePair(qint64(0), QString());
    const std::optional<FileProperty::SizeMd5> answer = co_await s_sizeMd5(folderOf(path), name, login);
    // Size and MD5 are judged apart: an answer with size 500 and the MD5 "abc" yields 500 and an
    // empty text.
    const qint64 size = answer && answer->size ? *answer->size : 0;
    const QString md5 = answer && answer->md5 && isMd5(*answer->md5) ? *answer->md5 : QString();
    co_return qMakePair(size, md5);
}

// The proxy's address for a transfer address, or the empty text ("no address") when the proxy
// cannot convert it: the raw address carries the per-file token and must not go to a player.
QCoro::Task<QString> convertedOrNone(QString sourceUrl)
{
    const QString converted = co_await FileProperty::convertUrl(sourceUrl);
    co_return converted == sourceUrl ? QString() : converted;
}

// Unknown values keep their parameters, so without an answer from the NAS the address contains
// "&md5=&size=0".
QString shardAddress(const QString &transfer, const QString &path, const QString &name, const QString &md5, qint64 size,
                     const QString &token)
{
    return kit::joinPath(transfer, QStringLiteral("nasforward/file/shard/download?filenamepath=")) + encoded(path) +
           QStringLiteral("&fileName=") + encoded(name) + QStringLiteral("&md5=") + encoded(md5) +
           QStringLiteral("&size=") + QString::number(size) + QStringLiteral("&uploadToken=") + encoded(token);
}
}  // namespace

// Gives only path and query; the caller has to put the server in front.
QString FileProperty::getFileHttpUploadURL(const QString &token)
{
    return QStringLiteral("/nasforward/file/upload?uploadToken=") + encoded(token);
}

FileProperty::UploadAnswer FileProperty::uploadAnswerOf(const std::optional<QVariantMap> &data)
{
    if (!data)
        return UploadAnswer::refused;
    // The result is tested before the message, so "successful" means stored whatever the message
    // says. A missing key reads as an empty text and matches neither word.
    if (data->value(QStringLiteral("result")).toString() == QLatin1String("successful"))
        return UploadAnswer::stored;
    if (data->value(QStringLiteral("message")).toString() == QLatin1String("device_full"))
        return UploadAnswer::deviceFull;
    return UploadAnswer::refused;
}

std::optional<QString> FileProperty::getSuffix(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return std::nullopt;
    // Only the last dot counts: "a.tar.gz" gives "gz" and "name." an empty text. A name without a
    // dot also gives an empty text, whereas no name at all gives none.
    const int dot = name->lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name->mid(dot + 1);
}

std::optional<FileType> FileProperty::getFileType(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return std::nullopt;
    return FileTypes::getFileType(getSuffix(name));
}

QString FileProperty::getFormatTime(const Time &time)
{
    QDateTime when;
    if (const auto *stamp = std::get_if<qint64>(&time)) {
        // Fewer than 13 digits are taken as seconds: 1700000000 has 10 and is multiplied to
        // 1700000000000, while a number of 13 digits is used as milliseconds. qAbs() keeps a minus
        // sign out of the count.
        const qint64 digits = QString::number(qAbs(*stamp)).size();
        when = QDateTime::fromMSecsSinceEpoch(digits < 13 ? *stamp * 1000 : *stamp);
    } else if (const auto *dateTime = std::get_if<QDateTime>(&time)) {
        when = *dateTime;
    } else {
        return QString();
    }
    if (!when.isValid())
        return QString();
    // Month and day are not padded but hour and minute are, as in "2024-3-5 09:07".
    return when.toLocalTime().toString(QStringLiteral("yyyy-M-d HH:mm"));
}

std::optional<QString> FileProperty::getFileThumbnailKey(const std::optional<QString> &path, qint64 size)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    // The size is part of the key, so a file replaced by one of another size gets a new key:
    // "/a/b.jpg" with 2048 bytes becomes "/a/b.jpg-2048".
    return *path + QLatin1Char('-') + QString::number(size);
}

QCoro::Task<QString> FileProperty::getFileHttpDownloadURL(QString nasPath, QString fileName,
                                                          std::optional<FileType> fileType, QPointer<LoginState> login)
{
    if (!fileType || !login)
        co_return QString();
    // Server and access token are read before the first wait, because the login state may be gone
    // when the coroutine resumes. The address thus belongs to the state the call started with.
    const QString transfer = login->transferServerUrl().value_or(QString());
    const QString accessToken = login->accessToken();
    const std::optional<QString> token = co_await operationToken(nasPath, login);
    // Without an operation token there is no address, and the size and MD5 are not asked for.
    if (!token || token->isEmpty())
        co_return QString();
    const auto [size, md5] = co_await sizeAndMd5(nasPath, fileName, login);
    if (platform::Platform::isAndroid()) {
        // Android reads every type through the shard address, with the user's own token as well.
        co_return co_await convertedOrNone(
            kit::joinPath(transfer, QStringLiteral("nasforward/file/shard/download?filenamepath=")) + encoded(nasPath) +
            QStringLiteral("&fileName=") + encoded(fileName) + QStringLiteral("&uploadToken=") + encoded(*token) +
            QStringLiteral("&token=") + encoded(accessToken) + QStringLiteral("&size=") + QString::number(size) +
            QStringLiteral("&md5=") + encoded(md5));
    }
    // Elsewhere only video takes the proxy, and a failed conversion leaves it without an address.
    // Other types get the direct download address.
    if (fileType->type == MediaType::video)
        co_return co_await convertedOrNone(shardAddress(transfer, nasPath, fileName, md5, size, *token));
    co_return kit::joinPath(transfer, QStringLiteral("nasforward/file/download?filenamepath=")) + encoded(nasPath) +
        QStringLiteral("&offset=0&bufsize=0&fileName=") + encoded(fileName) + QStringLiteral("&uploadToken=") +
        encoded(*token);
}

// Takes the name before the path, the reverse of getFileHttpDownloadURL(); both are texts, so a
// swap would compile. A missing file type is allowed here and leads to the range address, while
// the other method then gives none.
QCoro::Task<QString> FileProperty::getFileHttpRangeDownloadURL(QString fileName, QString nasPath,
                                                               std::optional<FileType> fileType,
                                                               QPointer<LoginState> login)
{
    if (nasPath.isEmpty() || fileName.isEmpty() || !login)
        co_return QString();
    // Read before waiting, as the login pointer can become null during any co_await below.
    const QString transfer = login->transferServerUrl().value_or(QString());
    const QString accessToken = login->accessToken();
    const std::optional<QString> token = co_await operationToken(nasPath, login);
    if (!token || token->isEmpty()) {
        Log::shared().severe(QStringLiteral("fileOp"),
                             QStringLiteral("get file upload-token return empty :") + nasPath);
        co_return QString();
    }
    const bool video = fileType && fileType->type == MediaType::video;
    // On iOS video has no second choice: if the conversion fails the answer is empty, not the
    // range address.
    if (video && platform::Platform::isIOS()) {
        const auto [size, md5] = co_await sizeAndMd5(nasPath, fileName, login);
        co_return co_await convertedOrNone(shardAddress(transfer, nasPath, fileName, md5, size, *token));
    }
    // On Android only the one area streams video through the proxy; elsewhere it is read in ranges.
    if (video && platform::Platform::isAndroid() && AreaLbsManager::instance().isChongqing()) {
        // This shard address carries the user's access token besides the operation token, and a
        // failed conversion again ends in an empty text.
        const auto [size, md5] = co_await sizeAndMd5(nasPath, fileName, login);
        co_return co_await convertedOrNone(shardAddress(transfer, nasPath, fileName, md5, size, *token) +
                                           QStringLiteral("&token=") + encoded(accessToken));
    }
    // The media player checks a server against the system's authorities alone: over TLS an audio
    // is read through the proxy, which trusts what the module's HTTP client trusts.
    const bool audio = fileType && fileType->type == MediaType::audio;
    if (audio && QUrl(transfer).scheme() == QLatin1String("https")) {
        const auto [size, md5] = co_await sizeAndMd5(nasPath, fileName, login);
        // A size of 0 means unknown, and such an audio skips the proxy. Unlike video, audio also
        // falls through to the range address when the conversion fails.
        if (size > 0) {
            const QString proxied =
                co_await convertedOrNone(shardAddress(transfer, nasPath, fileName, md5, size, *token));
            if (!proxied.isEmpty())
                co_return proxied;
        }
    }
    // Reached by other types, by files of unknown type, by audio that did not take the proxy, and
    // by video that met neither platform case above.
    co_return kit::joinPath(transfer, QStringLiteral("nasforward/getRangeFile?filenamepath=")) + encoded(nasPath) +
        QStringLiteral("&offset=0&bufsize=0&uploadToken=") + encoded(*token) + QStringLiteral("&fileName=") +
        encoded(fileName);
}

// An empty source takes the current one away, after which each size is 0 and each MD5 empty.
void FileProperty::setSizeMd5Source(SizeMd5Source source)
{
    s_sizeMd5 = std::move(source);
}

// An empty source brings back the request to the server.
void FileProperty::setFileOperationTokenSource(TokenSource source)
{
    s_token = std::move(source);
}

QCoro::Task<std::optional<QString>> FileProperty::fileOperationToken(QString path, int type, QPointer<LoginState> login)
{
    // An installed source replaces the server request entirely: if it answers nothing, the server
    // is not asked instead.
    if (s_token)
        co_return co_await s_token(path, type, login);
    co_return co_await requestFileOperationToken(path, type, login);
}

// Goes to the server without looking at the installed source, so a source may call it as its own
// last step without looping.
QCoro::Task<std::optional<QString>> FileProperty::requestFileOperationToken(QString path, int type,
                                                                            QPointer<LoginState> login)
{
    if (!login)
        co_return std::nullopt;
    FormData form;
    form.add(QStringLiteral("pathFileName"), path).add(QStringLiteral("uploadType"), type);
    const HttpResponse answer =
        co_await HttpClient::control().forLogin(login).postForm(QStringLiteral("nas/user/upload/userInfo"), form);
    // Only the type is checked, so a successful answer may still be an empty text; the address
    // methods therefore test for both none and empty.
    if (!answer.isSuccess() || answer.data.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.data.toString();
}

QCoro::Task<QString> FileProperty::convertUrl(QString sourceUrl)
{
    return Vistrel::convertURL(std::move(sourceUrl));
}

// The unit is chosen from the exact byte count and rounding comes after: 1536 gives "1.5K", but
// 1048575 is still below the M limit and gives "1024.0K". Below 1024 the count is printed whole,
// as in "512B", and no size gives no text.
std::optional<QString> getFormatFileSize(std::optional<qint64> size)
{
    if (!size)
        return std::nullopt;
    const qint64 n = *size;
    if (n >= 1073741824)
        return QString::asprintf("%.1fG", double(n) / 1073741824.0);
    if (n >= 1048576)
        return QString::asprintf("%.1fM", double(n) / 1048576.0);
    if (n >= 1024)
        return QString::asprintf("%.1fK", double(n) / 1024.0);
    return QString::asprintf("%lldB", n);
}
