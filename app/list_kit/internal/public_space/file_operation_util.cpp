/*
 * Runs downloads, moves, renames and deletions as coroutines that hold their own copies of the
 * entries. Each asks for a choice, a confirmation or a permission before handing the work to the
 * download manager or the view model. View models, logins and dialogs are kept in QPointers, since
 * they can disappear during a wait, and are tested again before later use. Function members set in
 * FileOperationSeams replace the real services for permission, submission and folder picking.
 */
#include "list_kit/internal/public_space/file_operation_util.h"

#include "list_kit/page_mixins.h"
#include "list_kit/internal/mixin/file_rename_flow.h"

#include "list_kit/file_transfers.h"
#include "list_kit/navigation.h"
#include <core/file_types/file_types.h>
#include <login/repository/login_state.h>
#include <protocol/file_list_const/file_list_const.h>
#include <vmodel/file_list_vmodel.h>

#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/input/common_input_dialog.h>
#include <widget/loading/custom_loading.h>
#include <widget/module_window.h>

#include <platform/platform_os.h>

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

bool operationIsImage(const NasFile &file)
{
    const std::optional<FileType> type = file.fileType();
    // An unset isFile or an unknown type counts as not an image.
    return file.isFile.value_or(false) && type && type->type == MediaType::image;
}

QList<NasFile> operationFilesOf(const QList<SelectItem<NasFile>> &items)
{
    QList<NasFile> files;
    for (const auto &entry : items) files << entry.item;
    return files;
}

QCoro::Task<bool> operationPermitted(bool album)
{
    const auto &check = FileOperationSeams::instance().checkDownloadPermission;
    if (check)
        co_return co_await check(album);
    co_return co_await FilePageEx::checkDownloadPermission(album);
}

// Hands the files to the download manager; true when it took them.
QCoro::Task<bool> shareSaveNasFiles(QList<NasFile> files, bool album, QPointer<LoginState> login)
{
    CustomLoading::show();
    int code = 0;
    const auto &submit = FileOperationSeams::instance().submitDownloads;
    if (submit)
        code = co_await submit(files, album);
    else
        code = co_await FileDownloadDelegate::instance().submitTasks(std::move(files), album);
    filePrint(QStringLiteral("save files with retCode: ") + QString::number(code) + QStringLiteral(" ~"));
    // Dismissed before the code is examined, so the indicator is gone whether the files were taken
    // or refused.
    CustomLoading::dismiss();
    if (code != 0) {
        FilePageEx::showErrorToast(code);
        co_return false;
    }
    // The caller gets its answer without waiting for this timer. The login is tested when the
    // timer fires, because the user may have signed out in between.
    QTimer::singleShot(FileOperationSeams::instance().downloadToastDelayMs, [login] {
        if (login && !login->ended() && login->isActive())
            showToast(QStringLiteral("已加入下载列表"));
    });
    co_return true;
}

// The sheet's answer: the sheet frees its callback while this waits, so all it uses comes in as
// parameters.
QCoro::Task<bool> shareSaveChosen(QList<NasFile> files, SaveType type, QPointer<LoginState> login)
{
    const bool album = type == SaveType::album;
    // Only the album choice asks for a permission here, and only after the user has made it.
    if (album && !co_await operationPermitted(true))
        co_return false;
    co_return co_await shareSaveNasFiles(std::move(files), album, login);
}

QCoro::Task<> shareHandleRenameResult(NasFile file, QString newName, QPointer<FileBaseVModel> vmodel,
                                      QPointer<CommonInputDialog> dialog)
{
    filePrint(QStringLiteral("inputResult: ") + newName);
    if (newName.isEmpty() || !vmodel)
        co_return;
    // An unchanged name counts as done, and the view model is not called.
    if (newName == file.name.value_or(QString())) {
        if (dialog)
            dialog->close();
        showToast(QStringLiteral("重命名成功"));
        co_return;
    }
    const bool isFile = file.isFile.value_or(false);
    // For a folder named "a.b.c" the message quotes ".c", the part from the last dot on. The
    // dialog is not closed here, so the name can still be corrected.
    if (!isFile && newName.contains(QLatin1Char('.'))) {
        showToast(QStringLiteral("目录不能命名为以") + newName.mid(newName.lastIndexOf(QLatin1Char('.'))) +
                  QStringLiteral("为后缀的文件"));
        co_return;
    }
    bool closedForPrompt = false;
    // The input dialog closes before the question about the file type appears. closedForPrompt
    // passes that on to reportResult, which also receives the dialog.
    if (isFile && fileSuffix(newName) != fileSuffix(file.name)) {
        if (dialog)
            dialog->close();
        closedForPrompt = true;
        const bool sure =
            co_await FilePageEx::confirm(ModuleWindow::get(), QStringLiteral("确认更改文件类型吗？"),
                                         QStringLiteral("更改文件类型后，可能导致文件不可用"), QStringLiteral("确定"));
        // The view model may have gone while the question was open, so it is tested again before
        // the rename.
        if (!sure || !vmodel)
            co_return;
    }
    CustomLoading::show();
    const NasResult result = co_await vmodel->renameFileName(file, newName);
    CustomLoading::dismiss();
    FileRenameFlow::reportResult(result, file, dialog, closedForPrompt);
}

}  // namespace

FileOperationSeams &FileOperationSeams::instance()
{
    // Created on first use and shared by all callers, so a member set once affects every later
    // operation.
    static FileOperationSeams seams;
    return seams;
}

QCoro::Task<> downloadFiles(QList<SelectItem<NasFile>> items, QPointer<LoginState> login)
{
    const QList<NasFile> files = operationFilesOf(items);
    if (files.isEmpty())
        co_return;
    // all_of is true for an empty list, so the empty check above has to come first. A single entry
    // that is not an image sends the whole list down the ordinary path.
    if (std::all_of(files.cbegin(), files.cend(), &operationIsImage) && platform::Platform::isIOS()) {
        // This coroutine ends without waiting for the sheet's choice, so the callback carries its
        // own copies of the files and the login pointer.
        FilePageEx::popDownload(ModuleWindow::get(),
                                [files, login](SaveType type) { return shareSaveChosen(files, type, login); });
        co_return;
    }
    if (!co_await operationPermitted(false))
        co_return;
    co_await shareSaveNasFiles(files, false, login);
}

QCoro::Task<> moveFiles(QList<SelectItem<NasFile>> items, FileBaseVModel *vmodelArg)
{
    // Wrapped before the first wait; the raw argument must not be used after one.
    QPointer<FileBaseVModel> vmodel = vmodelArg;
    // Tested before the picker opens, so the user does not choose a folder in vain.
    if (vmodel && vmodel->isMoving()) {
        showToast(QStringLiteral("正在移动其他文件，请稍后"));
        co_return;
    }
    const QList<NasFile> files = operationFilesOf(items);
    std::optional<QString> target;
    const auto &pick = FileOperationSeams::instance().openMovePicker;
    if (pick)
        target = co_await pick(files);
    else
        target = co_await FolderPicker::openMovePicker(files);
    // No target means the user left the picker. The move is started in the view model's own work,
    // and this coroutine ends without awaiting it.
    if (target && vmodel)
        vmodel->work().start(vmodel->batchMoveFiles(files, *target));
}

QCoro::Task<> renameFiles(QList<SelectItem<NasFile>> items, FileBaseVModel *vmodelArg)
{
    QPointer<FileBaseVModel> vmodel = vmodelArg;
    if (items.isEmpty() || !vmodel)
        co_return;
    const NasFile file = items.first().item;
    // The name dialog is built only if this check answers true.
    QCoro::Task<bool> checking = FileRenameFlow::checkExists(QPointer<QObject>(vmodel.data()), vmodel.data(), file);
    if (!co_await std::move(checking))
        co_return;
    // The dialog can outlast the view model, so the callback holds it weakly and tests it on each
    // entered name. An empty or illegal name returns without closing the dialog, which allows
    // another try.
    FileRenameFlow::OnName onName = [file, vmodel](const QString &name, QPointer<CommonInputDialog> dialog) {
        if (name.isEmpty())
            return;
        // A name with a path separator, "." or ".." would reach another folder.
        if (!isFileNameLegal(name)) {
            showToast(kFileNameIllegal);
            return;
        }
        // The callback is a plain function and cannot wait, so the rename runs in the view model's
        // work.
        if (vmodel)
            vmodel->work().start(shareHandleRenameResult(file, name, vmodel, dialog));
    };
    CommonInputDialog *dialog = FileRenameFlow::buildDialog(file, std::move(onName), vmodel.data());
    QCoro::Task<> showing = FileRenameFlow::showUntilClosed(dialog, ModuleWindow::get());
    co_await std::move(showing);
}

QCoro::Task<> deleteFiles(QList<SelectItem<NasFile>> items, FileBaseVModel *vmodelArg)
{
    QPointer<FileBaseVModel> vmodel = vmodelArg;
    if (items.isEmpty() || !vmodel)
        co_return;
    const bool single = items.size() == 1;
    const bool sure = co_await FilePageEx::confirm(ModuleWindow::get(), QStringLiteral("确定要删除选中的文件吗？"),
                                                   std::nullopt, QStringLiteral("删除"));
    if (!sure || !vmodel)
        co_return;
    CustomLoading::show(QStringLiteral("处理中..."));
    const BatchOpResult result = co_await vmodel->batchDeleteFiles(items);
    // Dismissed before the view model is tested; otherwise the indicator would stay up if the view
    // model had gone during the deletion.
    CustomLoading::dismiss();
    if (!vmodel)
        co_return;
    QCoro::Task<bool> reporting = FilePageEx::reportDeleteResult(result, single, vmodel.data());
    co_await std::move(reporting);
}
