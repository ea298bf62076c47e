/*
 * Runs the selection mode of a file page: it builds the top and bottom bars, works out which
 * actions the selection allows, and carries out the chosen one. The selection itself lives in the
 * view model and is read afresh for each bar and action. Bottom bar taps start coroutines in
 * m_work, which wait for dialogs or the server and test their guarded pointers again before
 * touching the page. Host callbacks, where set, replace the default way to leave the mode, check
 * permission, submit downloads or pick a target folder.
 */
#include "list_kit/list_selection.h"

#include "list_kit/page_mixins.h"
#include "list_kit/internal/mixin/file_rename_flow.h"

#include "list_kit/file_transfers.h"
#include "list_kit/navigation.h"
#include <login/feature/feature_manager.h>
#include <protocol/file_list_const/file_list_const.h>

#include <widget/appbar/selection_app_bar.h>
#include <widget/button/icon_state_widget.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/input/common_input_dialog.h>
#include <widget/loading/custom_loading.h>
#include <widget/widget_style.h>

#include <platform/platform_os.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kBackupDir = QStringLiteral("/来自：手机备份");

// Whether the user the page was made for is still signed in and active.
bool isNormal(const QPointer<LoginState> &login)
{
    // The pointer is tested first because the toasts that ask this run from timers, by which time
    // the login object may be gone.
    return login && !login->ended() && login->isActive();
}

}  // namespace

FileSelectorMixin::FileSelectorMixin(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

// An entry without an isFile value counts as a folder here, as it does in the rest of this code,
// so it is not a photo whatever its type says.
bool FileSelectorMixin::isPhoto(const NasFile &file)
{
    const std::optional<FileType> type = file.fileType();
    return file.isFile.value_or(false) && type && type->type == MediaType::image;
}

// First grants what the selection itself permits, then only takes flags away, so the restrictions
// add up and their order does not matter. For example, one ordinary file outside any album gets
// download, transfer, move, remove and rename; a suspended login then leaves it download alone.
BottomBarState FileSelectorMixin::bottomBarState(const QList<NasFile> &selected, bool selectShareSpace,
                                                 bool selectSmartAlbum, bool inSmartAlbum, bool supportWxBackup,
                                                 bool suspended)
{
    BottomBarState s;
    const int n = int(selected.size());
    // all_of is true for an empty list, which is why classify also asks for n > 0.
    const bool allPhotos = std::all_of(selected.cbegin(), selected.cend(), &FileSelectorMixin::isPhoto);
    const bool anyFolder =
        std::any_of(selected.cbegin(), selected.cend(), [](const NasFile &f) { return !f.isFile.value_or(false); });
    s.classify = n > 0 && n <= kMaxClassify && allPhotos;
    if (n > 0) {
        // One folder switches both off for the whole selection: two files and a folder can still
        // be moved or removed, but neither downloaded nor transferred.
        s.download = s.transfer = !anyFolder;
        s.move = s.remove = true;
        s.rename = n == 1;
    }
    // Entries picked from a smart album or share space keep download, transfer and classify as
    // computed above.
    if (selectSmartAlbum || selectShareSpace)
        s.move = s.rename = s.remove = false;
    if (inSmartAlbum)
        s.move = false;
    const bool underBackup =
        supportWxBackup && std::any_of(selected.cbegin(), selected.cend(), [](const NasFile &f) {
            const QString path = f.intactPath().value_or(QString());
            // The slash is added before the prefix test so that a sibling folder whose name merely
            // begins with the same characters does not match. Files are left out, even those
            // inside the backup folder.
            return !f.isFile.value_or(false) && (path == kBackupDir || path.startsWith(kBackupDir + QLatin1Char('/')));
        });
    // A match means a folder is selected, so download is already false and every action ends up
    // disabled.
    if (underBackup)
        s.classify = s.move = s.rename = s.transfer = s.remove = false;
    if (suspended)
        s.move = s.rename = s.transfer = s.remove = false;
    return s;
}

// Returns copies in list order, so a caller can keep them across a wait while the selection
// changes. Without a view model the result is empty.
QList<NasFile> FileSelectorMixin::selectedFiles() const
{
    QList<NasFile> out;
    if (!m_host.vmodel)
        return out;
    for (const SelectItem<NasFile> &entry : m_host.vmodel->fileItems()) {
        if (entry.selected)
            out << entry.item;
    }
    return out;
}

// Gathers the page's present situation for bottomBarState. Host callbacks that are not set read as
// false, and a missing view model gives an empty selection with no album and no suspension.
BottomBarState FileSelectorMixin::currentState() const
{
    FileBaseVModel *vm = m_host.vmodel;
    const auto *folder = qobject_cast<const FileListVModel *>(vm);
    // A list view model may also sit in an album's sub-folder, which the base class query does not
    // cover, hence the cast.
    const bool inSmartAlbum = vm && (vm->underSmartAlbum() || (folder && folder->underSmartSubAlbum()));
    return bottomBarState(selectedFiles(), m_host.selectShareSpace && m_host.selectShareSpace(),
                          m_host.selectSmartAlbum && m_host.selectSmartAlbum(), inSmartAlbum,
                          FileBaseVModel::supportWxBackup(), vm && vm->login() && vm->login()->isSuspended());
}

// A host callback replaces the default entirely, so such a host has to switch the view model's
// select mode off itself if it wants that.
void FileSelectorMixin::exitSelectMode()
{
    if (m_host.exitSelectMode)
        m_host.exitSelectMode();
    else if (m_host.vmodel)
        m_host.vmodel->setSelectMode(false);
}

// Title and button are a snapshot of the selection at build time, so a later change shows once the
// bar is built again. With 3 of 10 entries selected the title counts 3 and the button offers to
// select all; a click then calls setAllItemSelect(true).
QWidget *FileSelectorMixin::buildSelectionAppBar(int height)
{
    FileBaseVModel *vm = m_host.vmodel;
    const int count = vm ? vm->selectCount() : 0;
    const bool all = vm && vm->allSelected();
    const QString title = count == 0 ? QStringLiteral("选择文件")
                                     : QStringLiteral("选择了") + QString::number(count) + QStringLiteral("个文件");
    QPointer<FileBaseVModel> guard = m_host.vmodel;
    auto actions = [all, guard](QWidget *parent) -> QWidget * {
        auto *button = new QPushButton(all ? QStringLiteral("全不选") : QStringLiteral("全选"), parent);
        button->setObjectName(QStringLiteral("selectAllButton"));
        button->setFixedWidth(80_w);
        button->setFont(WidgetStyle::makeFont(16_sp, 700));
        button->setStyleSheet(
            QStringLiteral("QPushButton{border:none;background:transparent;color:#109DFF;text-align:right;}"));
        // The click flips the state captured at build time, and the guard covers a view model
        // destroyed while the bar is still up.
        QObject::connect(button, &QPushButton::clicked, button, [all, guard] {
            if (guard)
                guard->setAllItemSelect(!all);
        });
        return button;
    };
    return new SelectionAppBar(
        actions, [this] { exitSelectMode(); }, height, title);
}

// The interceptor sees a tap before its action does and swallows it by returning true. It is given
// the item's index: 0 download, 1 move, 2 rename, 4 delete. Classify and transfer carry -1 and are
// never offered to it.
QWidget *FileSelectorMixin::buildBottomNaviBar(std::function<bool(int)> interceptor)
{
    const BottomBarState s = currentState();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("bottomNaviBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#bottomNaviBar{background:#222222;}"));
    bar->setFixedHeight(70_h);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPointer<FileSelectorMixin> self(this);
    const auto add = [&](const char *name, const QString &label, const QString &icon, bool enabled, int index,
                         std::function<void()> action) {
        auto *item = new IconStateWidget(
            icon, enabled,
            [self, interceptor, index, action] {
                // The actions passed in below dereference self without a test of their own, so
                // this one has to come before them.
                if (!self)
                    return;
                if (index >= 0 && interceptor && interceptor(index))
                    return;
                action();
            },
            label);
        item->setObjectName(QLatin1String(name));
        // Equal shares of the bar's width rather than the item's own design width.
        item->setMinimumSize(0, item->height());
        // Lifts the item's width limit; together with the ignored size policy and the equal
        // stretch this lets the row divide its width evenly.
        item->setMaximumSize(QWIDGETSIZE_MAX, item->height());
        item->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The item was created without a parent; adding it to the bar's layout makes the bar its
        // owner.
        row->addWidget(item, 1);
    };
    // Classifying shares the download coroutine; the true argument sends the files to the AI
    // upload instead of the download list.
    add("bottomClassify", QStringLiteral("分类"), QStringLiteral("assets/images/file/img_share_to_ai.png"), s.classify,
        -1, [self] { self->m_work.start(self->downloadSelected(true)); });
    add("bottomDownload", QStringLiteral("下载"), QStringLiteral("assets/images/file/ic_bottom_download.png"),
        s.download, 0, [self] { self->m_work.start(self->downloadSelected(false)); });
    add("bottomMove", QStringLiteral("移动"), QStringLiteral("assets/images/file/ic_bottom_move.png"), s.move, 1,
        [self] { self->m_work.start(self->moveSelected()); });
    add("bottomRename", QStringLiteral("重命名"), QStringLiteral("assets/images/file/ic_bottom_rename.png"), s.rename,
        2, [self] { self->m_work.start(self->renameSelected()); });
    // With the feature off the item is left out altogether, and the remaining items share the
    // width. Other unavailable actions stay in the bar, disabled.
    if (FeatureManager::fileCloneIsEnable())
        add("bottomTransfer", QStringLiteral("转存"), QStringLiteral("assets/images/file/ic_bottom_transfer.png"),
            s.transfer, -1, [self] { self->m_work.start(self->transferSelected()); });
    add("bottomDelete", QStringLiteral("删除"), QStringLiteral("assets/images/file/ic_bottom_delete.png"), s.remove, 4,
        [self] { self->m_work.start(self->deleteSelected()); });
    return bar;
}

// Takes one of two routes. On iOS a selection made up of photos opens a popup, and saving goes on
// in saveChosen once a target is picked. Otherwise permission is checked and the files are saved
// outside the album.
QCoro::Task<> FileSelectorMixin::downloadSelected(bool ai)
{
    QPointer<FileSelectorMixin> self(this);
    // Copied because the popup's callback uses it and may run after this object is gone.
    const PermissionCheck check = m_host.checkDownloadPermission;
    const QList<NasFile> selected = selectedFiles();
    const bool allPhotos =
        !selected.isEmpty() && std::all_of(selected.cbegin(), selected.cend(), &FileSelectorMixin::isPhoto);
    if (allPhotos && platform::Platform::isIOS()) {
        FilePageEx::popDownload(m_host.window,
                                [self, check, ai](SaveType type) { return saveChosen(self, check, type, ai); });
        co_return;
    }
    if (!co_await downloadPermitted(check, false) || !self)
        co_return;
    // The selection is read again after the permission wait, so a change made meanwhile is what
    // gets saved.
    QCoro::Task<bool> saving = self->saveNasFiles(self->selectedFiles(), false, ai);
    co_await std::move(saving);
}

// Takes the check as an argument instead of reading m_host, so it needs no live mixin. The album
// flag tells the check which kind of target is meant.
QCoro::Task<bool> FileSelectorMixin::downloadPermitted(PermissionCheck check, bool album)
{
    if (check)
        co_return co_await check(album);
    co_return co_await FilePageEx::checkDownloadPermission(album);
}

// Runs from the popup's callback, so it works on a guarded pointer. That pointer is tested after
// the permission wait and before the selection is read.
QCoro::Task<bool> FileSelectorMixin::saveChosen(QPointer<FileSelectorMixin> self, PermissionCheck check, SaveType type,
                                                bool ai)
{
    const bool album = type == SaveType::album;
    if (!co_await downloadPermitted(check, album) || !self)
        co_return false;
    QCoro::Task<bool> saving = self->saveNasFiles(self->selectedFiles(), album, ai);
    co_return co_await std::move(saving);
}

// Submits the files under the loading overlay and returns whether the code was 0. The host's
// submit function comes first, then the AI upload for classify, then the plain download; album has
// no effect on the AI route. A failure is toasted and keeps the selection, so the user can try
// again.
QCoro::Task<bool> FileSelectorMixin::saveNasFiles(QList<NasFile> files, bool album, bool classify)
{
    QPointer<FileSelectorMixin> self(this);
    CustomLoading::show();
    int code = 0;
    if (m_host.submitDownloads)
        code = co_await m_host.submitDownloads(files, album, classify);
    else if (classify)
        code = co_await FileDownloadDelegate::instance().submitTasksAndUploadAi(std::move(files));
    else
        code = co_await FileDownloadDelegate::instance().submitTasks(std::move(files), album);
    filePrint(QStringLiteral("save files with retCode: ") + QString::number(code) + QStringLiteral(" ~"));
    CustomLoading::dismiss();
    // With the page gone there is no mode to leave and no toast to show, but the caller still
    // learns the outcome.
    if (!self)
        co_return code == 0;
    if (code != 0) {
        FilePageEx::showErrorToast(code);
        co_return false;
    }
    exitSelectMode();
    // The timers below are not bound to this object, so their toasts appear even after the page
    // closes. They hold the login instead and stay silent once it has ended or is inactive.
    const QPointer<LoginState> login = m_host.vmodel ? m_host.vmodel->login() : nullptr;
    if (classify) {
        QTimer::singleShot(0, [login] {
            if (isNormal(login))
                showToast(QStringLiteral("上传到智能相册成功，请前往首页智能相册入口查看分类结果"), 3);
        });
    } else {
        QTimer::singleShot(m_downloadToastDelayMs, [login] {
            if (isNormal(login))
                showToast(QStringLiteral("已加入下载列表"));
        });
    }
    co_return true;
}

// Deletes the entries that were selected when the prompt opened, whatever happens to the selection
// while the user decides. Both the mixin and the view model are tested again after the prompt and
// after the request, since either may be gone by then.
QCoro::Task<> FileSelectorMixin::deleteSelected()
{
    QPointer<FileSelectorMixin> self(this);
    QPointer<FileBaseVModel> vm = m_host.vmodel;
    if (!vm)
        co_return;
    QList<SelectItem<NasFile>> items;
    for (const SelectItem<NasFile> &entry : vm->fileItems()) {
        if (entry.selected)
            items << entry;
    }
    if (items.isEmpty())
        co_return;
    QCoro::Task<bool> asking = FilePageEx::confirm(m_host.window, QStringLiteral("确定要删除选中的文件吗？"),
                                                   std::nullopt, QStringLiteral("删除"));
    if (!co_await std::move(asking))
        co_return;
    if (!self || !vm)
        co_return;
    CustomLoading::show(QStringLiteral("处理中..."));
    const BatchOpResult result = co_await vm->batchDeleteFiles(items);
    CustomLoading::dismiss();
    if (!self || !vm)
        co_return;
    exitSelectMode();
    // The second argument tells the report whether a single entry was deleted. Its result decides
    // whether an emptied album folder is checked for and left.
    QCoro::Task<bool> reporting = FilePageEx::reportDeleteResult(result, items.size() == 1, vm.data());
    if (co_await std::move(reporting)) {
        // An emptied album folder is left for the album list.
        QPointer<FileListVModel> folder = qobject_cast<FileListVModel *>(vm.data());
        if (folder && folder->underSmartSubAlbum() && folder->count() == 0)
            co_await folder->exit2Previous();
    }
}

// Renames the first selected entry; the bottom bar enables this for exactly one. The dialog stays
// open while a name is checked, so after a rejected name the user can correct it and submit again.
QCoro::Task<> FileSelectorMixin::renameSelected()
{
    QPointer<FileSelectorMixin> self(this);
    const QList<NasFile> selected = selectedFiles();
    if (selected.isEmpty() || !m_host.vmodel)
        co_return;
    const NasFile file = selected.first();
    QCoro::Task<bool> checking = FileRenameFlow::checkExists(QPointer<QObject>(this), m_host.vmodel, file);
    if (!co_await std::move(checking))
        co_return;
    FileRenameFlow::OnName onName = [self, file](const QString &name, QPointer<CommonInputDialog> dialog) {
        if (!self)
            return;
        // "." and ".." are no names: they would reach this folder or its parent.
        if (!isFileNameLegal(name)) {
            showToast(QStringLiteral("文件名格式非法，请重新输入"));
            return;
        }
        filePrint(QStringLiteral("current input.bytes.len: ") + QString::number(name.toUtf8().size()));
        if (isExpandInputMaxLength(name)) {
            showToast(QStringLiteral("文件名过长，请重新输入"));
            return;
        }
        // The callback is a plain function and cannot await, so the rename runs as its own task in
        // m_work while this coroutine is still waiting for the dialog to close.
        self->m_work.start(self->handleRenameResult(file, name, dialog.data()));
    };
    CommonInputDialog *dialog = FileRenameFlow::buildDialog(file, std::move(onName), this);
    // Emitted before the dialog is shown, so a listener has it in hand by the time it appears.
    emit renameDialogOpened(dialog);
    QCoro::Task<> showing = FileRenameFlow::showUntilClosed(dialog, m_host.window);
    co_await std::move(showing);
}

// Settles what needs no server first: an empty name is ignored, an unchanged one succeeds, and a
// folder name with a file suffix is refused. A file whose suffix changes needs a confirmation:
// "a.txt" to "b.txt" goes straight to the server, while "a.txt" to "a.md" asks first.
QCoro::Task<> FileSelectorMixin::handleRenameResult(NasFile file, QString newName, QPointer<QObject> dialogObject)
{
    QPointer<FileSelectorMixin> self(this);
    QPointer<CommonInputDialog> dialog = qobject_cast<CommonInputDialog *>(dialogObject.data());
    filePrint(QStringLiteral("inputResult: ") + newName);
    if (newName.isEmpty() || !m_host.vmodel)
        co_return;
    // No request is sent for an unchanged name, yet the dialog, the mode and the toast behave as
    // after a real rename.
    if (newName == file.name.value_or(QString())) {
        if (dialog)
            dialog->close();
        exitSelectMode();
        showToast(QStringLiteral("重命名成功"));
        co_return;
    }
    const bool isFile = file.isFile.value_or(false);
    if (!isFile && hasSuffix(newName)) {
        // The dialog is left open here, so another name can be typed.
        showToast(QStringLiteral("目录不能命名为以") + fileSuffix(newName).value_or(QString()) +
                  QStringLiteral("为后缀的文件"));
        co_return;
    }
    bool closedForPrompt = false;
    if (isFile && fileSuffix(newName) != fileSuffix(file.name)) {
        // Closed first so that the prompt does not stack on top of it. Declining the prompt
        // therefore ends the rename, and closedForPrompt keeps reportResult from closing the
        // dialog a second time.
        if (dialog)
            dialog->close();
        closedForPrompt = true;
        QCoro::Task<bool> asking =
            FilePageEx::confirm(m_host.window, QStringLiteral("确认更改文件类型吗？"),
                                QStringLiteral("更改文件类型后，可能导致文件不可用"), QStringLiteral("确定"));
        if (!co_await std::move(asking))
            co_return;
        if (!self)
            co_return;
    }
    QPointer<FileBaseVModel> vm = m_host.vmodel;
    CustomLoading::show();
    const NasResult result = co_await vm->renameFileName(file, newName);
    CustomLoading::dismiss();
    if (!self)
        co_return;
    // After a failure the mode and the selection stay as they are.
    if (FileRenameFlow::reportResult(result, file, dialog, closedForPrompt))
        exitSelectMode();
}

// Refuses to start while the view model is still moving other files. The list is taken before the
// picker opens, so leaving select mode later does not empty it.
QCoro::Task<> FileSelectorMixin::moveSelected()
{
    if (m_host.vmodel && m_host.vmodel->isMoving()) {
        showToast(QStringLiteral("正在移动其他文件，请稍后"));
        co_return;
    }
    QPointer<FileSelectorMixin> self(this);
    const QList<NasFile> files = selectedFiles();
    std::optional<QString> target;
    if (m_host.openMovePicker)
        target = co_await m_host.openMovePicker(files);
    else
        target = co_await FolderPicker::openMovePicker(files);
    if (!self)
        co_return;
    // The mode ends whether or not a folder was chosen; an empty target means no choice, and then
    // nothing is moved.
    exitSelectMode();
    if (target && m_host.vmodel)
        co_await m_host.vmodel->batchMoveFiles(files, *target);
}

// The count and size limits are tested before the selector opens, so the user is not sent there in
// vain. Both toasts spell out their limit and have to change together with the constants.
QCoro::Task<> FileSelectorMixin::transferSelected()
{
    const QList<NasFile> files = selectedFiles();
    if (files.isEmpty())
        co_return;
    if (files.size() > kMaxTransfer) {
        showToast(QStringLiteral("一次最多转存10个文件"));
        co_return;
    }
    // A file of exactly kMaxTransferBytes is already refused. An unknown size counts as 0 and
    // passes.
    if (std::any_of(files.cbegin(), files.cend(),
                    [](const NasFile &f) { return f.size.value_or(0) >= kMaxTransferBytes; })) {
        showToast(QStringLiteral("超过2G的文件暂不支持转存"));
        co_return;
    }
    if (!m_host.openTransferSelector)
        co_return;
    QPointer<FileSelectorMixin> self(this);
    co_await m_host.openTransferSelector(files);
    // The selector's outcome is not looked at: the mode ends once it returns.
    if (self)
        exitSelectMode();
}
