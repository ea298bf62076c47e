#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

class CommonInputDialog;
class FileBaseVModel;
class QObject;
class QWidget;
struct NasResult;

/**
 * The steps every page's rename takes: the entry must still exist, a name dialog prefilled with
 * its name, and the toast for the server's answer. What a page checks in a typed name, and what
 * it does after a success, stays with the page.
 */
class FileRenameFlow
{
public:
    // "文件" or "文件夹".
    static QString kindOf(const NasFile &file);

    // Asks the server whether `file` still exists under the loading overlay; a missing entry or a
    // failed check is toasted. False as well when `owner` died meanwhile.
    static QCoro::Task<bool> checkExists(QPointer<QObject> owner, QPointer<FileBaseVModel> vmodel, NasFile file);

    // Each confirmed or submitted name, with the dialog it was typed in (the caller closes it once
    // the rename succeeded).
    using OnName = std::function<void(const QString &name, QPointer<CommonInputDialog> dialog)>;
    static CommonInputDialog *buildDialog(const NasFile &file, OnName onName, QObject *parent);
    // Shows the dialog over `window` until it closes, then deletes it.
    static QCoro::Task<> showUntilClosed(QPointer<CommonInputDialog> dialog, QWidget *window);

    // Toasts the rename's answer and closes the dialog on success unless it was closed already;
    // true on success.
    static bool reportResult(const NasResult &result, const NasFile &file, QPointer<CommonInputDialog> dialog,
                             bool dialogClosed);
};
