/*
 * Carries one entry's rename from the server check, through the name dialog, to the toast for the
 * answer. The functions are static and keep no state between calls: a page awaits checkExists,
 * gives buildDialog its callback, awaits showUntilClosed, and passes the server's answer to
 * reportResult. The dialog can still be open while a rename runs, so it travels as a guarded
 * pointer and is tested before use.
 */
#include "list_kit/internal/mixin/file_rename_flow.h"

#include "list_kit/page_mixins.h"

#include <protocol/file_list_const/file_list_const.h>
#include <protocol/http/nas_response.h>
#include <vmodel/file_base_vmodel.h>

#include <widget/input/common_input_dialog.h>
#include <widget/loading/custom_loading.h>

QString FileRenameFlow::kindOf(const NasFile &file)
{
    return file.isFile.value_or(false) ? QStringLiteral("文件") : QStringLiteral("文件夹");
}

QCoro::Task<bool> FileRenameFlow::checkExists(QPointer<QObject> owner, QPointer<FileBaseVModel> vmodel, NasFile file)
{
    if (!vmodel)
        co_return false;
    CustomLoading::show();
    const int exists = co_await vmodel->isFileExist(file);
    CustomLoading::dismiss();
    // The overlay is dismissed before this test, so an owner that died during the wait does not
    // leave it on the screen.
    if (!owner)
        co_return false;
    if (exists == 3) {
        showToast(kindOf(file) + QStringLiteral("不存在，请刷新后重试"));
        co_return false;
    }
    // Code 3 was given its own wording above; 0 lets the rename go on, and other codes go to the
    // general error toast.
    if (exists != 0) {
        FilePageEx::showErrorToast(exists);
        co_return false;
    }
    co_return true;
}

CommonInputDialog *FileRenameFlow::buildDialog(const NasFile &file, OnName onName, QObject *parent)
{
    // The callback needs the dialog it belongs to, which exists only after construction.
    auto holder = std::make_shared<QPointer<CommonInputDialog>>();
    auto *dialog = new CommonInputDialog(
        [onName, holder](InputResult result) {
            // Any other code, such as a cancel, ends here without reaching onName. A confirmed
            // result without input arrives there as an empty name.
            if (result.code != InputCode::confirm && result.code != InputCode::submit)
                return;
            onName(result.input.value_or(QString()), *holder);
        },
        file.isFile.value_or(false) ? QStringLiteral("请输入新文件的名称") : QStringLiteral("请输入新文件夹的名称"),
        file.name, QStringLiteral("重命名"), QStringLiteral("取消"), QStringLiteral("确定"), parent);
    *holder = dialog;
    return dialog;
}

QCoro::Task<> FileRenameFlow::showUntilClosed(QPointer<CommonInputDialog> dialog, QWidget *window)
{
    const QVariant closed = co_await CommonInputDialog::show(dialog.data(), window);
    Q_UNUSED(closed);
    // The dialog may have been destroyed during the wait, for instance along with its parent.
    if (dialog)
        dialog->deleteLater();
}

bool FileRenameFlow::reportResult(const NasResult &result, const NasFile &file, QPointer<CommonInputDialog> dialog,
                                  bool dialogClosed)
{
    // The server's own text wins over local wording: code "5" with a message shows that message,
    // and only without one does it reach the same-name toast below.
    if (!result.message.isEmpty() && result.code != QStringLiteral("0")) {
        showToast(result.message);
        return false;
    }
    bool ok = false;
    const int code = result.code.toInt(&ok);
    if (ok && code == 0) {
        if (!dialogClosed && dialog)
            dialog->close();
        showToast(QStringLiteral("重命名") + kindOf(file) + QStringLiteral("成功"));
        return true;
    }
    // A code that is not a number leaves ok false and is reported as -1.
    if (ok && code == 5)
        showToast(QStringLiteral("已有相同名字的") + kindOf(file));
    else
        FilePageEx::showErrorToast(ok ? code : -1);
    return false;
}
