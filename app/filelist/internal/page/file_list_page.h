#pragma once

#include <http/request_scope.h>

#include <QScrollBar>  // completes the scroll offsets' pointer

#include "filelist/folder_pages.h"
#include "filelist/internal/page/mixin/route_pop_mx.h"
#include "filelist/internal/page/mixin/scroll_offset_mixin.h"

#include <list_kit/file_transfers.h>
#include <list_kit/page_mixins.h>
#include <list_kit/list_selection.h>
#include <list_kit/list_rows.h>
#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileItemBuildMx;
class FileListBottomMx;
class FileListRefreshModel;
class FileListVModel;
class FileMenuMx;
class FileMovementNotifier;
class FileRefreshList;
class FileSelectorMixin;
class FileUploadListenMixin;
class LoginState;
class FindItemBlinkMx;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class SmartAlbumNested;
class UploadManager;

/**
 * The folder browser of the route "/filelist": one page per folder hierarchy starting at its
 * start folder. Folders open inside the page; the title's back arrow, the system back and the
 * host's pop leave one level. Around the rows: the title bar with the folder menus, the search
 * field, the refreshable list, the add button with its panel, select mode with its own bars, and a
 * warning, at most once per page, when the NAS is nearly full. At the smart-album folder the
 * smart-album view stands in front of the list; inside an album folder the list shows again.
 *
 * The page holds no folder logic: it binds to its FileListVModel and rebuilds on changed().
 * What lies above the page (routes of other areas, the upload queue, the host's level count) comes
 * in through Links. Object names: "fileListPage", "fileListAppBar", "fileListTitle",
 * "appbarFolderBack", "menuMore", "fileSearchBar", "fileMovementHeader", "fileListAdd", "fileListBottomBar".
 */
class FileListPage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int thumbnailsPending READ thumbnailsPending)
public:
    struct Links : FolderPages::FolderLinks
    {
        // The inner level count, for the host's back key (Android).
        std::function<void(int count)> reportLevels;
    };

    // login: the user the page is made for; its listings carry that user's token only.
    FileListPage(LoginState *login, QString title, QString initRootPath, QVariant arguments = {}, Links links = {},
                 QWidget *parent = nullptr);
    ~FileListPage() override;

    FileListVModel *vmodel() const { return m_vmodel; }
    QString title() const { return m_title; }

    QCoro::Task<> handleNasFileClick(NasFile file);
    // System back: true lets the page close.
    QCoro::Task<bool> handleWindowPop();
    // The host asked for one step back.
    void execPop();
    QCoro::Task<bool> handleExitDir(QString path);
    void exitSelectMode();
    bool canEditable() const;
    int stickHeaderHRT() const;
    QCoro::Task<> checkCapacity();
    void onRoutePopListen(const QVariant &data);

    // The parts, for tests and the demo.
    FileItemBuildMx *items() const { return m_items; }
    FileSelectorMixin *selector() const { return m_selector; }
    FileListBottomMx *bottom() const { return m_bottom; }
    FileMenuMx *menus() const { return m_menus; }
    FindItemBlinkMx *blink() const { return m_blink; }
    FileRefreshList *refreshList() const { return m_refresh; }
    SmartAlbumNested *smartAlbum() const;
    // Thumbnail loads of visible rows still running (the demo waits for none before its shot).
    int thumbnailsPending() const;
    ScrollOffsetMixin &offsets() { return m_offsets; }
    // Inner levels open (folders entered, select mode), as reported to the host's back key.
    int levelCount() const;

signals:
    // The first listing of the start folder is on screen.
    void firstListingShown();
    // The capacity warning was opened with this title.
    void capacityWarningShown(const QString &title);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // fromModel: the view model changed (the list then rebuilds too; at construction it builds itself).
    void rebuild(bool fromModel = true);
    void rebuildTitle();
    void rebuildActions();
    void placeAddButton();
    QWidget *buildRootTitle();
    QWidget *buildSearchBar();
    void openSearch(const QString &directory, std::function<void()> onReturn);
    void rebuildSelectionBars();
    void rebuildSmartAlbum();
    void popRoute();
    void refreshFolder();

    QString m_title;
    Links m_links;
    FileListVModel *m_vmodel;
    // The level counter; kept out of this header, whose name another route header shares.
    struct Levels;
    std::unique_ptr<Levels> m_levels;
    // Re-lists the folder when an upload into it finishes.
    std::unique_ptr<FileUploadListenMixin> m_uploadListen;
    RoutePopMx m_routePop;
    ScrollOffsetMixin m_offsets;
    FileItemBuildMx *m_items = nullptr;
    FileSelectorMixin *m_selector = nullptr;
    FileListBottomMx *m_bottom = nullptr;
    FileMenuMx *m_menus = nullptr;
    FindItemBlinkMx *m_blink = nullptr;
    std::unique_ptr<FileListRefreshModel> m_refreshModel;
    FileRefreshList *m_refresh = nullptr;

    QStackedWidget *m_body = nullptr;
    QWidget *m_scaffold = nullptr;
    // The smart-album view: exists while the open folder is the smart-album root or below it.
    QPointer<SmartAlbumNested> m_smartAlbum;
    QWidget *m_appBar = nullptr;
    QStackedWidget *m_titleStack = nullptr;
    QWidget *m_rootTitle = nullptr;
    QLabel *m_folderName = nullptr;
    QWidget *m_actions = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_selectionBar = nullptr;
    QWidget *m_bottomHolder = nullptr;
    QWidget *m_bottomBar = nullptr;
    SelectionBars m_selectionBars;
    QWidget *m_addButton = nullptr;
    QWidget *m_searchBar = nullptr;
    // The refreshable list's pinned header: the search field over the move-progress header.
    QWidget *m_stickHeader = nullptr;
    QWidget *m_movementHeader = nullptr;
    // The host's answer whether the root title shows a back button; none until it answered.
    std::optional<bool> m_showBackButton;
    std::optional<QString> m_actionsFor;
    // The folder the list's state view was made for.
    std::optional<QString> m_stateViewFolder;
    bool m_firstListingShown = false;
    // A capacity read is running: a rebuild meanwhile must not start a second one.
    bool m_capacityRunning = false;
    RequestScope m_work;
};
