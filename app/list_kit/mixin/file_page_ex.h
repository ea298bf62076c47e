#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

struct BatchOpResult;
class DialogRoute;
enum class DirEnterCode;
enum class FileOpOutcome;
class FileBaseVModel;
class QLocale;
class QWidget;

// Where the image panel saves: the phone's photo album or the app's own download folder.
enum class SaveType { album, sanbox };

/**
 * What the file pages share: the toast for a file operation's result code, the download
 * permission check and the panel that asks where selected images go.
 */
class FilePageEx
{
public:
    // The toast text of an outcome; empty for one that shows nothing.
    static QString errorText(FileOpOutcome outcome);
    static void showErrorToast(int code);
    // The toast for a folder that could not be entered (a failed enter2Directory code).
    static void showDirEnterFailure(DirEnterCode code, const QLocale &locale);
    // Asks a question over `window`; true only for the confirm button.
    static QCoro::Task<bool> confirm(QWidget *window, QString title, std::optional<QString> message,
                                     QString confirmText);
    // Toasts a batch delete's outcome and reloads the folder when files went; true when all went
    // (the folder has then been reloaded).
    static QCoro::Task<bool> reportDeleteResult(BatchOpResult result, bool single, FileBaseVModel *vmodel);
    // True when the needed permission is granted; a failed check is false.
    static QCoro::Task<bool> checkDownloadPermission(bool saveToAlbum);

    using OnSelect = std::function<QCoro::Task<bool>(SaveType)>;
    // Shows the image-target panel over window; an option whose handler yields true closes it.
    // Object names: "saveToAlbumOption", "downloadDefaultOption", "cancelOption".
    static DialogRoute *popDownload(QWidget *window, OnSelect onSelect);
};
