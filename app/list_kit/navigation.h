#pragma once

#include <protocol/entity/nas_file.h>
#include <vmodel/select_item.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

/**
 * Where a tap in a list leads: opening a NAS file by its type, the folder page opened at a folder,
 * and the folder picker.
 */

class LoginState;

/**
 * What a tap on a NAS file of a list does: photos open the gallery and audio files the player,
 * each paging through the entries of the same kind on screen; videos go to the host app to play
 * (through the video proxy); documents open the document preview; anything else the page that
 * says the file cannot be previewed. When `login`, the user the list was made for, is suspended,
 * nothing opens. Folders are the caller's.
 *
 * onReload runs only when the gallery closes with true (it changed the list). Completes when the
 * tap has been handled: for photos and audio when their page has closed.
 */
QCoro::Task<> handleItemClick(QPointer<LoginState> login, NasFile file, QList<SelectItem<NasFile>> entries,
                              std::function<void()> onReload);

struct DirectDirOptions
{
    QString path = QStringLiteral("/");
    // Creates the folder first when it is missing (never for the root).
    bool createIfNotExist = true;
    // The entry the page scrolls to and highlights once it is listed.
    std::optional<NasFile> hlItem;
    // Lists the first page with the large page size.
    bool largePage = false;
};

/**
 * Opens the folder page ("/filelist") directly at a NAS folder and completes with the value the
 * page was closed with. The existence check and the creation go out for `login`, the user of the
 * page that asks, and for nobody once that state is gone. A failed check or creation answers false
 * and opens nothing; no message is shown here.
 */
QCoro::Task<QVariant> push2DirectDIR(QPointer<LoginState> login, DirectDirOptions options = {});

/**
 * Opens the folder picker ("/file/selector") by its route name from the root and answers the
 * folder the user chose, or none when the picker closed without one (or there is no navigator).
 * Pages below the folder pages reach the picker this way, without knowing its class.
 */
namespace FolderPicker {
// The picker in movement mode, moving these files.
QCoro::Task<std::optional<QString>> openMovePicker(QList<NasFile> files);
// The picker in backup mode, starting from the backup folder's name.
QCoro::Task<std::optional<QString>> openBackUpFolderSelector(QString name);
}  // namespace FolderPicker
