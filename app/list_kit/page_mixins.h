#pragma once

#include <http/request_scope.h>
#include <platform/file_picker/file_picker.h>
#include <platform/platform_file.h>
#include <protocol/entity/nas_file.h>
#include <vmodel/file_base_vmodel.h>
#include <widget/input/input_result.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

/**
 * What a folder page mixes in besides selection: the shared toasts, questions and download panel,
 * the add button with its upload-and-create sheet, and the shared space's operations on an item.
 */

// The entries of a folder page's upload-and-create sheet, in the sheet's order.
enum class BottomAction { photo, video, file, folder, halvoKeep };

// What a tapped sheet entry hands to the page's handler: the entry and what the sheet was opened with.
template <typename T>
struct BottomBundle
{
    BottomAction action = BottomAction::photo;
    T data{};
};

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

class CommonInputDialog;
class FileListVModel;
class LoginState;
class QVBoxLayout;
class SlideUpPanelHolder;

// Closes the keyboard: on iOS always, elsewhere only when forced.
void hideKeyboardIfNecessary(bool force = false);

/**
 * The add button's panel of a folder page: upload photos, videos or files picked on the phone,
 * make a new folder, or open the camera recordings. A suspended account is refused per entry and
 * the panel stays open; every other entry closes the panel before it acts. Picked files go to the
 * upload picker page with the open folder as target.
 * Object names: "transferPanel", "bottomAction<index>" (the entries), "transferPanelClose".
 */
class TapArea;

class FileListBottomMx : public QObject
{
    Q_OBJECT
public:
    using PickingType = platform::FilePicker::Type;

    struct Host
    {
        QPointer<FileListVModel> vmodel;
        std::function<QWidget *()> window;
        // Opens a route by name with arguments; the result is not awaited.
        std::function<void(const QString &route, const QVariant &arguments)> pushNamed;
        // The camera recordings list.
        std::function<void()> openCloudReviewList;
        // The entries offered, in order; actions() when unset.
        std::function<QList<BottomAction>()> entries;
    };

    explicit FileListBottomMx(Host host, QObject *parent = nullptr);

    static QList<BottomAction> actions();
    static QString label(BottomAction action);
    static QString icon(BottomAction action);
    static QString refusal(BottomAction action);
    // The round "+" button floating over a folder list, without its tap action.
    static TapArea *buildAddButton(QWidget *parent, const QString &objectName);
    // The same button on a folder page: a tap dismisses the smart-album guide first, then opens
    // `openMenu` (dropped when the page is gone by then).
    static TapArea *buildAddButton(QWidget *parent, const QString &objectName, FileListVModel *vmodel,
                                   std::function<void()> openMenu);
    // Where every folder page floats its add button: 16 from the right edge and 16 + 10 (h) above
    // the bottom of `body`, the list the button lies over.
    static void placeAddButton(QWidget *button, const QWidget *body);

    // The sheet an upload menu slides up in: white, rounded at the top, filling `window`'s width.
    // The holder is named `name` + "Holder"; entries go in `column`.
    static SlideUpPanelHolder *buildMenuPanel(QWidget *window, const QString &name, int bottomMargin,
                                              QVBoxLayout *&column);
    // The round close button under a menu's entries; a tap closes the menu.
    static QWidget *buildMenuClose(const QString &objectName, QPointer<SlideUpPanelHolder> menu);
    // Shows the sheet over a dark barrier that a tap outside dismisses; nullptr without a window.
    static DialogRoute *openMenuPanel(SlideUpPanelHolder *holder, QWidget *window);
    // An entry's first step: when `login`, the user the page was made for, is suspended, it gets
    // `refusal` and the menu stays open (false); otherwise the menu closes (true).
    static bool closeMenuUnlessSuspended(const LoginState *login, QPointer<SlideUpPanelHolder> menu,
                                         const QString &refusal);
    // Asks the upload permission for `type`, then lets the user pick; nothing when refused,
    // cancelled or `owner` died meanwhile. The loading overlay is always dismissed.
    static QCoro::Task<std::optional<QList<platform::PlatformFile>>> pickUploadFiles(QPointer<QObject> owner,
                                                                                     QString allowedExtensions,
                                                                                     bool allowCompression,
                                                                                     PickingType type);

    DialogRoute *showTransferDialog();
    void bottomClick(BottomBundle<FileListVModel *> bundle);
    QCoro::Task<> openFileExplorer(QString allowedExtensions, bool allowCompression, PickingType type);
    QCoro::Task<> push2FileSelector(QList<platform::PlatformFile> files, PickingType type);
    void createFolder();

signals:
    // The name dialog is open (tests reach its field through it).
    void createFolderDialogOpened(CommonInputDialog *dialog);
    void createFolderDone(int code);

private:
    QCoro::Task<> handleCreateFolderResult(QPointer<CommonInputDialog> dialog, InputResult result);

    Host m_host;
    RequestScope m_work;
};

class AccountAuthorityController;
struct MoreItemBundle;

/**
 * What a shared-space row adds to opening an item: the rights check before it opens, the "more"
 * button and the operations panel behind it (rights, download, move, rename, delete). The rights
 * come from the folder-rights controller registered under the item's full path, owned by the
 * hosting page so the rights page and the creation menu find the same one. What the button and the
 * panel offer follows the folder the item lies in, so items of several folders (search hits) each
 * get their own folder's rules; the operations act through the hosting page's view model.
 *
 * A sub-account's right is read from the NAS before the panel opens: rights that cannot be read
 * open nothing. Object names: "moreItemPanel", "moreItem<action>" (the entries), "moreItemClose".
 */
class FileAuthorityOperationMx : public QObject
{
    Q_OBJECT
public:
    // owner: the hosting page, which owns the controllers it registers.
    FileAuthorityOperationMx(QPointer<FileBaseVModel> vmodel, QObject *owner);

    FileBaseVModel *vmodel() const { return m_vmodel; }

    // The controller of the item, registered on first use.
    AccountAuthorityController *controllerFor(const NasFile &file);
    // Registers the item's controller and says whether its row carries the "more" button.
    bool buildMoreIcon(const NasFile &file);
    // False when the user may not open the item (the controller has told why).
    QCoro::Task<bool> checkAuthority(NasFile file);
    // The "more" tap: the panel when the user may act on the item, else the refusal.
    QCoro::Task<> moreTap(NasFile file);

    // The panel's entries for the item, by the folder it lies in.
    static QList<MoreItemBundle> entries(const NasFile &file);
    DialogRoute *alertFileOperate(const NasFile &file);
    void itemClick(const NasFile &file, const MoreItemBundle &bundle);

signals:
    // An operations panel is open.
    void panelOpened(DialogRoute *route);

private:
    QWidget *buildFloatingContent(const NasFile &file, QWidget *parent);
    QWidget *buildFileHeader(const NasFile &file);
    QWidget *buildItem(const NasFile &file, const MoreItemBundle &bundle);

    QPointer<FileBaseVModel> m_vmodel;
    QPointer<QObject> m_owner;
    RequestScope m_work;
};
