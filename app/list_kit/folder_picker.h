#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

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
