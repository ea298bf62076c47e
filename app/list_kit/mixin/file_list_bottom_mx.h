#pragma once

#include "list_kit/widget/bottom_bundle.h"

#include <http/request_scope.h>
#include <widget/input/input_result.h>

#include <platform/file_picker/file_picker.h>
#include <platform/platform_file.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class CommonInputDialog;
class DialogRoute;
class FileListVModel;
class LoginState;
class QVBoxLayout;
class QWidget;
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
