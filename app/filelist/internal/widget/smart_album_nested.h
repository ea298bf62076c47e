#pragma once

#include <http/request_scope.h>
#include <list_kit/file_transfers.h>
#include <list_kit/list_selection.h>
#include <protocol/entity/nas_album.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FileListVModel;
class FileRefreshList;
class FileUploadListenMixin;
class PhotoUploadSelectMx;
class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;
class SmartAlbumItemDelegate;
class SmartAlbumPhotoModel;
class SmartAlbumRefreshModel;
class SmartAlbumVModel;
class UploadManager;

/**
 * The view of the smart-album folder "/智能相册" inside the folder page, which keeps it alive (and
 * hidden) while an album folder is open and rebuilds it with new arguments: `title` (the open
 * folder's name) and the two flags `handleBack` (system back goes to handlePop) and
 * `refreshOnUpdate` (a rebuild reloads), both set while the smart-album root itself is open.
 *
 * One scrolling list shows, above the photos, the search field, the move-progress header while a
 * move runs, the category area (the albums with photos as a three-column grid under "智能分类",
 * or the classifying notice, or the deleted-categories notice when the user just came back from
 * an album folder), a divider and the header "所有照片"; then every photo of the folder, loaded
 * page by page. A cover enters its album folder through the folder page's view model; a photo
 * opens the gallery over the photos; a long press starts selection mode with its selection app
 * bar and operation bar; the add button opens the photo upload menu. An upload finishing into the
 * folder reloads it 200 ms later, then at most once per 30 seconds. The rules live in its
 * SmartAlbumVModel; the view binds to changed().
 *
 * Object names: "smartAlbumNested", "smartAlbumBack", "smartAlbumTitle", "smartAlbumSearch",
 * "smartAlbumClassify", "smartAlbumEmptyAlbum", "smartAlbumHeader", "albumItem<position>",
 * "smartAlbumAllPhotos", "smartAlbumList", "smartAlbumAdd", "smartAlbumBottomBar".
 */
class SmartAlbumNested : public QWidget
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The back arrow left the last level: the folder page closes.
        std::function<void()> close;
        // Opens the search page on the folder; onReturn runs when it closes.
        std::function<void(const QString &directory, std::function<void()> onReturn)> openSearch;
        // Opens a route by name (the folder picker of an upload); the app's navigator when unset.
        std::function<void(const QString &route, const QVariant &arguments)> pushNamed;
        // The copy-to-cloud-disk selector of the selection; completes when it closes.
        std::function<QCoro::Task<>(QList<NasFile>)> openTransferSelector;
        // The upload manager of the page's session; its finished uploads reload the album.
        QPointer<UploadManager> uploads;
    };

    SmartAlbumNested(FileListVModel *fileListVModel, QString title, bool handleBack, bool refreshOnUpdate, Hooks hooks,
                     QWidget *parent = nullptr);
    ~SmartAlbumNested() override;

    // The folder page rebuilt the view: new arguments, and a reload when refreshOnUpdate is set.
    void didUpdateWidget(QString title, bool handleBack, bool refreshOnUpdate);
    bool handleBack() const { return m_handleBack; }
    // System back while handleBack is set: true lets the folder page close.
    QCoro::Task<bool> handlePop();
    // Reloads albums and photos; a call while a reload runs is ignored.
    QCoro::Task<> doRefresh();

    const QList<NasAlbum> &albums() const;
    bool albumEmpty() const;
    bool enableClassify() const;

    // The parts, for tests and the demo.
    SmartAlbumVModel *vmodel() const { return m_vmodel; }
    FileSelectorMixin *selector() const { return m_selector; }
    PhotoUploadSelectMx *uploader() const { return m_uploader; }
    FileUploadListenMixin *uploadListen() const { return m_uploadListen.get(); }
    QListView *listView() const { return m_list; }
    FileRefreshList *refreshList() const { return m_refresh; }

    // Loads still running: the photo listing (1 while it runs) and the visible rows' thumbnails.
    int loadsPending() const;

    // A photo row tapped (by its position among the photos): the gallery, or its mark in
    // selection mode. A long press starts selection mode with the photo marked.
    void tapRow(int photo);
    void longPressRow(int photo);
    void exitSelectMode();
    // How far to scroll so that row `index` of the photo list shows whole under the sections.
    static int calculateItemScrollOffset(int visibleHeight, int currentOffset, int index, int rowHeight);

signals:
    // A reload of albums and photos ended (whatever its answer) and the view was rebuilt.
    void albumsLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildAppBar(const QString &title);
    QWidget *buildHeader();
    void rebuild();
    void rebuildSelectionBars();
    void rebuildCategories();
    void relayoutHeader();
    void placeAddButton();
    QCoro::Task<> openPhoto(NasFile file);
    QCoro::Task<> handleAlbumItemClick(int position);
    QCoro::Task<> exitSmartAlbum();
    void listenPageChange(const std::optional<QString> &from, const std::optional<QString> &to);
    QWidget *buildAlbumItem(const NasAlbum &album, int position);
    QWidget *buildNotice(const QString &image, QSize imageSize, const QString &text, int top, int bottom,
                         const QString &name);

    QPointer<FileListVModel> m_fileList;
    Hooks m_hooks;
    bool m_handleBack;
    bool m_refreshOnUpdate;
    SmartAlbumVModel *m_vmodel;
    std::unique_ptr<FileUploadListenMixin> m_uploadListen;
    FileSelectorMixin *m_selector = nullptr;
    PhotoUploadSelectMx *m_uploader = nullptr;
    SmartAlbumPhotoModel *m_rows = nullptr;
    SmartAlbumItemDelegate *m_delegate = nullptr;
    std::unique_ptr<SmartAlbumRefreshModel> m_refreshModel;
    QListView *m_list = nullptr;
    FileRefreshList *m_refresh = nullptr;
    int m_pageListener = -1;
    int m_movementListener = -1;

    QStackedWidget *m_barStack = nullptr;
    QWidget *m_appBar = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_selectionBar = nullptr;
    QWidget *m_bottomHolder = nullptr;
    QWidget *m_bottomBar = nullptr;
    QWidget *m_addButton = nullptr;
    // The sections above the photos, on the list's first row.
    QWidget *m_header = nullptr;
    QVBoxLayout *m_categoryColumn = nullptr;
    // "暂时没有照片" under the header "所有照片" while a load found no photo.
    QWidget *m_empty = nullptr;
    // What the category area and the selection bars were last built from.
    struct CategoryKey
    {
        QList<NasAlbum> albums;
        bool albumEmpty = true;
        bool enableClassify = true;
        bool operator==(const CategoryKey &) const = default;
    };
    std::optional<CategoryKey> m_categoriesFor;
    struct SelectionKey
    {
        bool selectMode = false;
        int count = 0;
        bool allSelected = false;
        BottomBarState entries;
        bool operator==(const SelectionKey &) const = default;
    };
    std::optional<SelectionKey> m_selectionFor;
    bool m_wasLoading = false;
    RequestScope m_work;
};
