/*
 * Stateless helpers that the file pages share, most of them small rules over optional strings. An
 * absent path or name gives none, false, zero or an empty text instead of an error, so callers can
 * pass on optional values unchecked. The folder tests build on the startsWith and equals helpers
 * and compare the text as given, without normalising it. Log lines go to the shared log, and user
 * messages go through showToast().
 */
#include "protocol/file_list_const/file_list_const.h"

#include <core/logger/log.h>
#include <core/utils/toast_notice.h>

#include <engine/value.h>
#include <kit/path_join.h>
#include <kit/screen_util.h>
#include <platform/connectivity.h>

#include <QFile>

namespace {
const QString kFileModuleTag = QStringLiteral("fileModule");
const QString kFileOpTag = QStringLiteral("fileOp");
constexpr qint64 kGiB = 1073741824LL;
constexpr qint64 kTiB = 1099511627776LL;

bool startsWith(const std::optional<QString> &path, const QString &prefix)
{
    return path && path->startsWith(prefix);
}

bool equals(const std::optional<QString> &path, const QString &value)
{
    return path && *path == value;
}
}  // namespace

const FileLayoutSizes &fileLayoutSizes()
{
    // Scaled when first called and then kept, so the screen metrics must be ready before that
    // call, and a later change of scale has no effect here.
    static const FileLayoutSizes sizes{60_w, 35_w, 36_h, 70_h, 44_h, 48_w};
    return sizes;
}

void filePrint(const QString &message, const QString &error, const QString &stackTrace)
{
    Log::shared().info(kFileModuleTag, message, error, stackTrace);
}

void showToast(const QString &message, int duration)
{
    // The duration is in seconds.
    ToastNotice::show(message, std::max(1, duration) * 1000);
}

// Nothing is awaited in here: the answer is the connection type known at the moment of the call. A
// null or empty hint makes the check silent.
QCoro::Task<bool> checkNetwork(std::optional<QString> hint)
{
    if (platform::Connectivity::instance().current() == platform::NetworkType::none) {
        if (hint && !hint->isEmpty())
            showToast(*hint);
        co_return false;
    }
    co_return true;
}

std::optional<qint64> safetyParseInt(const QVariant &value)
{
    if (engine::isIntegerValue(value))
        return value.toLongLong();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // The whole text must be a decimal integer that fits 64 bits. "42" gives 42, while "4.2",
    // "12a" and an empty text give none rather than 0.
    bool ok = false;
    const qint64 n = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString formatCapacity(qint64 bytes)
{
    // Units are binary although labelled GB and TB: 1649267441664 bytes give "1.5TB", and
    // 536870912 bytes give "0.5GB". The unit is chosen before rounding, so a value just under 1
    // TiB reads "1024.0GB".
    if (bytes >= kTiB)
        return QString::asprintf("%.1fTB", double(bytes) / double(kTiB));
    return QString::asprintf("%.1fGB", double(bytes) / double(kGiB));
}

QString formatCacheSize(qint64 bytes)
{
    // Stays in GB at any size, so 2 TiB reads "2048.0GB" here but "2.0TB" from formatCapacity().
    return QString::asprintf("%.1fGB", double(bytes) / double(kGiB));
}

int getByteLengthByUtf8(const std::optional<QString> &text)
{
    return text ? int(text->toUtf8().size()) : 0;
}

bool isExpandInputMaxLength(const QString &text)
{
    // The limit counts UTF-8 bytes, not characters. 80 Chinese characters of 3 bytes each make
    // exactly 240 and still pass; one more letter is too long.
    return getByteLengthByUtf8(text) > 240;
}

std::optional<QString> getFileRemotePath(const std::optional<QString> &folder, const std::optional<QString> &name)
{
    if (!folder || !name)
        return std::nullopt;
    return kit::joinPath(*folder, *name);
}

std::optional<QString> extractFilename(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
    // A path without a slash, or one ending in a slash, has no file name: "/a/b.txt" gives
    // "b.txt", while "/a/" and "b.txt" give none.
    if (slash < 0 || slash == path->size() - 1)
        return std::nullopt;
    return path->mid(slash + 1);
}

std::optional<QString> extractFilepath(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    // The closing slash is kept, so "/a/b.txt" gives "/a/". isSmartAlbumSubFile() relies on this
    // when it compares folders.
    return path->left(slash + 1);
}

QString lastDirSegment(const std::optional<QString> &path)
{
    if (!path)
        return QString();
    const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
    // Unlike extractFilename(), a text without a slash comes back whole, and "/a/" gives an empty
    // text instead of none.
    return slash < 0 ? *path : path->mid(slash + 1);
}

std::optional<QString> fileSuffix(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    // The dot is included and the last one counts: "a.tar.gz" gives ".gz", and "a." gives just
    // ".".
    return name->mid(dot);
}

bool hasSuffix(const std::optional<QString> &name)
{
    return name && name->contains(QLatin1Char('.'));
}

bool isFileNameLegal(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return false;
    // A name is one path segment on the NAS: separators, NUL and ".." would reach another folder.
    if (name->contains(QLatin1Char('/')) || name->contains(QLatin1Char('\\')) || name->contains(QChar(u'\0')) ||
        *name == QStringLiteral(".."))
        return false;
    const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    // Something other than whitespace must stand before the last dot, so ".txt" and " .txt" are
    // refused while "a.txt" passes.
    return !name->left(dot).trimmed().isEmpty();
}

bool matchHttp(const QString &text)
{
    return text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://"));
}

QList<QWidget *> filterNull(const QList<QWidget *> &widgets)
{
    QList<QWidget *> out;
    for (QWidget *w : widgets) {
        if (w)
            out << w;
    }
    return out;
}

bool isSmartAlbumRootDIR(const std::optional<QString> &path)
{
    return equals(path, kSmartAlbumDir);
}

bool isSmartAlbumSubDIR(const std::optional<QString> &path)
{
    // The added slash leaves out the album root itself and any sibling folder whose name merely
    // begins with the same text.
    return startsWith(path, kSmartAlbumDir + QLatin1Char('/'));
}

bool isSmartAlbumSubFile(const std::optional<QString> &filePath)
{
    if (!filePath || filePath->isEmpty())
        return false;
    const std::optional<QString> folder = extractFilepath(filePath);
    const QString albumFolder = kSmartAlbumDir + QLatin1Char('/');
    // The file must lie at least one folder below the album root. "/智能相册/a/x.jpg" has the folder
    // "/智能相册/a/" and passes; "/智能相册/x.jpg" has the root as its folder and does not.
    return folder && folder->startsWith(albumFolder) && *folder != albumFolder;
}

bool isPublicSpaceRootDIR(const std::optional<QString> &path)
{
    return equals(path, kHomeShareDir);
}

bool isPublicSpaceSubDIR(const std::optional<QString> &path)
{
    return startsWith(path, kHomeShareDir);
}

bool isHomeShareSubFile(const std::optional<QString> &path)
{
    return startsWith(path, kHomeShareDir);
}

bool isUnderBackupDIR(const std::optional<QString> &path)
{
    // The folder itself or anything below it. The slash in the prefix keeps out a sibling such as
    // "/来自：手机备份2".
    return equals(path, kPhoneBackupDir) || startsWith(path, kPhoneBackupDir + QLatin1Char('/'));
}

bool isUnderReviewDIR(const std::optional<QString> &path)
{
    return equals(path, kReviewDir) || startsWith(path, kReviewDir + QLatin1Char('/'));
}

QCoro::Task<bool> canFileRead(QString localPath)
{
    bool result = false;
    if (!localPath.isEmpty()) {
        QFile file(localPath);
        if (file.exists()) {
            if (file.open(QIODevice::ReadOnly)) {
                char byte = 0;
                // read() returns 0 at the end of an empty file and -1 on error, so an empty file
                // counts as readable.
                result = file.read(&byte, 1) >= 0;
            } else {
                Log::shared().warning(kFileOpTag, QStringLiteral("access file:") + localPath + QStringLiteral(" error"),
                                      file.errorString());
            }
        }
    }
    Log::shared().info(kFileOpTag, QStringLiteral("canRead ") + localPath + QStringLiteral(" ret: ") +
                                       (result ? QStringLiteral("true") : QStringLiteral("false")));
    co_return result;
}
