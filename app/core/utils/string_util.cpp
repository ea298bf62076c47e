/*
 * Hashes files on a pool thread, and encodes, measures and classifies short texts. The coroutine
 * awaits the read, so the calling thread stays free meanwhile; failures come back as an empty text
 * or an empty optional.
 */
#include "core/utils/string_util.h"

#include "core/logger/log.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kStringUtilTag = QStringLiteral("upload");

std::optional<QByteArray> md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A read that breaks off part way must not pass for a digest of the whole file, so the
    // device's error state is checked as well.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return hash.result();
}

}  // namespace

QCoro::Task<QString> StringUtil::getFileMD5(QString path)
{
    if (!QFile::exists(path))
        co_return QString();
    QElapsedTimer timer;
    timer.start();
    Log::shared().info(kStringUtilTag, QStringLiteral("开始获取 %1 md5:").arg(path));
    const std::optional<QByteArray> digest = co_await QtConcurrent::run(md5Of, path);
    if (!digest) {
        Log::shared().warning(kStringUtilTag, QStringLiteral("获取 md5 失败"));
        co_return QString();
    }
    const QString hex = QString::fromLatin1(digest->toHex());
    Log::shared().info(kStringUtilTag,
                       QStringLiteral("md5 %1 获取成功 %2 耗时：%3 milliseconds").arg(path, hex).arg(timer.elapsed()));
    co_return hex;
}

std::optional<QString> StringUtil::encodeBase64(const QString &hex)
{
    // Tested first because fromHex skips invalid characters instead of failing. For example "ff00"
    // becomes the bytes FF 00 and then "/wA=", while "ff0" is refused for its odd length.
    static const QRegularExpression kHex(QStringLiteral("^(?:[0-9a-fA-F]{2})*$"));
    if (!kHex.match(hex).hasMatch())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    qDebug().noquote() << QStringLiteral("--------------------字节数组") << bytes.toHex(' ');
    return QString::fromLatin1(bytes.toBase64());
}

int StringUtil::getByteLength(const QString &text)
{
    // Not the character count: "é" gives 2.
    return int(text.toUtf8().size());
}

bool StringUtil::isNetworkURL(const QString &text)
{
    static const QRegularExpression kUrl(QStringLiteral("^https?://.*$"));
    return kUrl.match(text).hasMatch();
}
