#include "platform/file_picker/file_picker.h"

#include <kit/completion.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

FilePicker::Script &script()
{
    static FilePicker::Script s;
    return s;
}

QString nameFilter(const FilePicker::Request &request)
{
    const bool zh = request.locale.language() == QLocale::Chinese;
    QStringList patterns;
    for (const QString &ext : request.allowedExtensions) patterns << QStringLiteral("*.") + ext;
    switch (request.type) {
        case FilePicker::Type::image:
            return (zh ? QStringLiteral("图片") : QStringLiteral("Images")) +
                   QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.heic)");
        case FilePicker::Type::video:
            return (zh ? QStringLiteral("视频") : QStringLiteral("Videos")) +
                   QStringLiteral(" (*.mp4 *.mov *.mkv *.avi *.m4v *.3gp *.webm)");
        case FilePicker::Type::custom:
            if (!patterns.isEmpty())
                return (zh ? QStringLiteral("文件") : QStringLiteral("Files")) +
                       QStringLiteral(" (%1)").arg(patterns.join(QLatin1Char(' ')));
            break;
        case FilePicker::Type::any:
            break;
    }
    return {};
}

}  // namespace

void FilePicker::setScript(Script s)
{
    script() = std::move(s);
}

QCoro::Task<std::optional<QList<PlatformFile>>> FilePicker::pickFiles(Request request)
{
    if (script()) {
        std::optional<QList<PlatformFile>> scripted = script()(request);
        if (scripted && request.maxCount >= 0 && scripted->size() > request.maxCount)
            scripted->resize(request.maxCount);
        co_return scripted;
    }
    // Parented to the active window so it shows over the module; never exec()'d. The dialog
    // deletes itself once closed, and may go with its parent before anyone answers it: the pick
    // waits for a completion resolved exactly once (finished, or destroyed), never for a signal of
    // the dialog itself, and reads the chosen paths while the dialog still exists.
    auto *dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("platformFilePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    const QString filter = nameFilter(request);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    kit::Completion<std::optional<QStringList>> picked;
    QObject::connect(dialog, &QDialog::finished, [picked, dialog](int result) mutable {
        picked.resolve(result == QDialog::Accepted ? std::optional<QStringList>(dialog->selectedFiles())
                                                   : std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [picked]() mutable { picked.resolve(std::nullopt); });
    dialog->open();
    const std::optional<QStringList> paths = co_await picked.wait();
    if (!paths)
        co_return std::nullopt;
    QList<PlatformFile> files;
    for (const QString &path : *paths) {
        if (request.maxCount >= 0 && files.size() >= request.maxCount)
            break;
        const QFileInfo info(path);
        files << PlatformFile{info.absoluteFilePath(), info.fileName(), info.size()};
    }
    co_return files;
}

}  // namespace platform
