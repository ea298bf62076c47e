#pragma once

#include <protocol/entity/nas_file.h>
#include <vmodel/select_item.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class FileBaseVModel;
class LoginState;

/**
 * What the shared space's one-item operations reach outside the module's own code; each unset
 * member falls back to the app's real service. Tests set them; nothing else does.
 */
struct FileOperationSeams
{
    std::function<QCoro::Task<bool>(bool saveToAlbum)> checkDownloadPermission;
    // Answers 0 when the download manager took the files, else a result code.
    std::function<QCoro::Task<int>(QList<NasFile>, bool album)> submitDownloads;
    // The folder picker in move mode: the chosen folder, or none when the user left it.
    std::function<QCoro::Task<std::optional<QString>>(QList<NasFile>)> openMovePicker;
    int downloadToastDelayMs = 3000;

    static FileOperationSeams &instance();
};

// The shared space's operations on the items its row menu hands over. They keep no state, show
// their sheets and dialogs on the module's window and report by toast only; a failure never
// reads as a success.

// Images on iOS go through the album-or-folder sheet; anything else asks for the download
// permission and goes to the download folder. The "added" toast shows only while `login`, the user
// the list was made for, is still signed in and active.
QCoro::Task<> downloadFiles(QList<SelectItem<NasFile>> items, QPointer<LoginState> login);
// Lets the user pick a folder and hands the move to the view model.
QCoro::Task<> moveFiles(QList<SelectItem<NasFile>> items, FileBaseVModel *vmodel);
// Renames the first item through the name dialog.
QCoro::Task<> renameFiles(QList<SelectItem<NasFile>> items, FileBaseVModel *vmodel);
// Deletes the items after a confirmation and reloads the folder when anything went.
QCoro::Task<> deleteFiles(QList<SelectItem<NasFile>> items, FileBaseVModel *vmodel);
