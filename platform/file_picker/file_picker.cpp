#include "platform/file_picker/file_picker.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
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
    QStringList patterns;
    for (const QString &ext : request.allowedExtensions)
        patterns << QStringLiteral("*.") + ext;
    switch (request.type) {
        case FilePicker::Type::image:
            return QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.heic)");
        case FilePicker::Type::video:
            return QStringLiteral("Videos (*.mp4 *.mov *.mkv *.avi *.m4v *.3gp *.webm)");
        case FilePicker::Type::custom:
            if (!patterns.isEmpty())
                return QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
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
    // Parented to the active window so it shows over the module; never exec()'d.
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("platformFilePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    const QString filter = nameFilter(request);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    QList<PlatformFile> files;
    for (const QString &path : dialog->selectedFiles()) {
        if (request.maxCount >= 0 && files.size() >= request.maxCount)
            break;
        const QFileInfo info(path);
        files << PlatformFile{info.absoluteFilePath(), info.fileName(), info.size()};
    }
    co_return files;
}

}  // namespace platform
