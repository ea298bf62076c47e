/*
 * Opens the file selector page as a folder chooser and awaits its answer. The move and backup
 * entry points differ only in the action and the payload they pack, a list of files or a name;
 * both go through pickFolder, which pushes the route and turns its result into an optional path.
 */
#include "list_kit/navigation.h"

#include <protocol/entity/file_select_bundle.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/global.h>

#include <kit/navigator.h>

#include <QVariant>

namespace {
// Pushes the picker from the root in a folder-choosing mode; the chosen folder's path, or none.
QCoro::Task<std::optional<QString>> pickFolder(FileSelectAction action, QVariant data)
{
    kit::Navigator *navigator = Global::currentState();
    if (!navigator)
        co_return std::nullopt;
    FileSelectBundle bundle;
    bundle.action = action;
    bundle.data = std::move(data);
    bundle.directory = kRootDir;
    const QVariant arguments = QVariant::fromValue(bundle);
    const QVariant result = co_await navigator->pushNamedForResult(QStringLiteral("/file/selector"), arguments);
    // Anything but a QString, such as an invalid QVariant, becomes nullopt; an empty string would
    // still count as an answer.
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}
}  // namespace

namespace FolderPicker {

QCoro::Task<std::optional<QString>> openMovePicker(QList<NasFile> files)
{
    QVariant data = QVariant::fromValue(files);
    const std::optional<QString> folder = co_await pickFolder(FileSelectAction::movement, std::move(data));
    co_return folder;
}

QCoro::Task<std::optional<QString>> openBackUpFolderSelector(QString name)
{
    QVariant data = name;
    const std::optional<QString> folder = co_await pickFolder(FileSelectAction::backup, std::move(data));
    co_return folder;
}

}  // namespace FolderPicker
