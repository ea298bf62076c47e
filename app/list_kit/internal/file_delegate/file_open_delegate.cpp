/*
 * Opens a local file in the viewer that fits its suffix and reports the outcome. openLocalFile
 * leaves the checks and the choice to open(), then shows a toast when the result calls for one and
 * passes the result on. The checks run in a fixed order, empty path, file on disk, then the
 * awaited read permission, and the first that fails decides the answer.
 */
#include "list_kit/file_transfers.h"

#include "list_kit/internal/file_delegate/file_reader_proxy.h"

#include <bridge/nas_event_plugin.h>
#include <protocol/entity/nas_file.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/global.h>
#include <widget/permission/permission_proxy.h>

#include <platform/platform_os.h>

#include <QFileInfo>
#include <QUrl>

namespace {
void push(const QString &route, const QVariantMap &args)
{
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pushNamed(route, args);
}

// The address a player opens for a local file: the path itself on iOS, a file address elsewhere.
QString buildFileUrl(const QString &path)
{
    if (platform::Platform::isIOS())
        return path;
    return QUrl::fromLocalFile(path).toString();
}

QCoro::Task<std::optional<FileOpenResult>> open(QString fileName, QString filePath)
{
    if (filePath.isEmpty())
        co_return FileOpenResult::emptyName();
    const int dot = filePath.lastIndexOf(QLatin1Char('.'));
    // The suffix excludes the dot: /a/b.tar.gz gives gz, and a path with no dot gives an empty
    // suffix. It alone picks the viewer; the content is not read.
    const QString suffix = dot < 0 ? QString() : filePath.mid(dot + 1);
    // isFile() is false for a folder too, so a folder's path also answers notExist().
    const bool exists = QFileInfo(filePath).isFile();
    filePrint(QStringLiteral("current filePath: ") + filePath + QStringLiteral(", isExist: ") +
              (exists ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" ~"));
    if (!exists)
        co_return FileOpenResult::notExist();
    const QVariantMap args{{QStringLiteral("filename"), fileName}, {QStringLiteral("filePath"), filePath}};
    const bool readable = co_await PermissionProxy::instance().checkReadPermission();
    if (!readable)
        co_return FileOpenResult::noPermission();
    switch (FileTypes::getFileType(suffix).type) {
        case MediaType::doc:
        case MediaType::txt:
        case MediaType::pdf:
            filePrint(QStringLiteral(">> filePath: ") + filePath);
            // openFileLocal returns at once, so opened() means that the document was handed over,
            // not that a reader is showing it.
            FileReaderProxy::instance().openFileLocal(args);
            co_return FileOpenResult::opened();
        case MediaType::image:
            push(QStringLiteral("/preview/photo/local"), args);
            co_return FileOpenResult::opened();
        case MediaType::audio:
            push(QStringLiteral("/play/audio/local"), args);
            co_return FileOpenResult::opened();
        // Video goes out through the event plugin instead of a route. It answers no result, so
        // openLocalFile shows no toast and its caller must accept an empty optional.
        case MediaType::video: {
            NasFile video;
            video.name = fileName;
            video.localPath = buildFileUrl(filePath);
            NasEventPlugin::instance().requestVideoPlay(*video.localPath, fileName);
            co_return std::nullopt;
        }
        default:
            co_return FileOpenResult::unsupported();
    }
}
}  // namespace

FileOpenDelegate &FileOpenDelegate::instance()
{
    static FileOpenDelegate delegate;
    return delegate;
}

QCoro::Task<std::optional<FileOpenResult>> FileOpenDelegate::openLocalFile(QString fileName, QString filePath)
{
    QCoro::Task<std::optional<FileOpenResult>> opening = open(std::move(fileName), std::move(filePath));
    const std::optional<FileOpenResult> result = co_await std::move(opening);
    // No result, code 0 and a failure with an empty message all stay silent.
    if (result && result->code != 0 && !result->message.isEmpty())
        showToast(result->message);
    co_return result;
}
