#pragma once

#include "module/filelist/entity/nas_album.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class FileListVModel;
class QGridLayout;
class QLabel;
class QVBoxLayout;

/**
 * The view of the smart-album folder "/智能相册" inside the folder page, which keeps it alive (and
 * hidden) while an album folder is open and rebuilds it with new arguments: `title` (the open
 * folder's name) and the two flags `handleBack` (system back goes to handlePop) and
 * `refreshOnUpdate` (a rebuild reloads), both set while the smart-album root itself is open.
 *
 * It shows the app bar with its back arrow, the search field, the move-progress header while a
 * move runs, and the category area: the albums with photos from the album set-up answer as a
 * three-column grid under "智能分类", or, without any, the classifying notice, or the
 * deleted-categories notice when the user just came back from an album folder. A cover enters its
 * album folder through the folder page's view model. The list of all photos is not part of it yet.
 *
 * Object names: "smartAlbumNested", "smartAlbumBack", "smartAlbumTitle", "smartAlbumSearch",
 * "smartAlbumClassify", "smartAlbumEmptyAlbum", "smartAlbumHeader", "albumItem<position>".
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
    };

    SmartAlbumNested(FileListVModel *fileListVModel, QString title, bool handleBack, bool refreshOnUpdate, Hooks hooks,
                     QWidget *parent = nullptr);
    ~SmartAlbumNested() override;

    // The folder page rebuilt the view: new arguments, and a reload when refreshOnUpdate is set.
    void didUpdateWidget(QString title, bool handleBack, bool refreshOnUpdate);
    bool handleBack() const { return m_handleBack; }
    // System back while handleBack is set: true lets the folder page close.
    QCoro::Task<bool> handlePop();
    // Re-reads the albums; a call while one read runs is ignored.
    QCoro::Task<> doRefresh();

    const QList<NasAlbum> &albums() const { return m_albums; }
    bool albumEmpty() const { return m_albumEmpty; }
    bool enableClassify() const { return m_enableClassify; }

signals:
    // A read of the albums ended (whatever its answer) and the category area was rebuilt.
    void albumsLoaded();

private:
    QCoro::Task<> fetchAlbums();
    QCoro::Task<> handleAlbumItemClick(int position);
    QCoro::Task<> exitSmartAlbum();
    void listenPageChange(const std::optional<QString> &from, const std::optional<QString> &to);
    void rebuildCategories();
    QWidget *buildAlbumItem(const NasAlbum &album, int position);
    QWidget *buildNotice(const QString &image, QSize imageSize, const QString &text, int top, int bottom,
                         const QString &name);

    QPointer<FileListVModel> m_fileList;
    Hooks m_hooks;
    bool m_handleBack;
    bool m_refreshOnUpdate;
    // Albums with photos, in display order; albumEmpty: the last good answer had none.
    QList<NasAlbum> m_albums;
    bool m_albumEmpty = true;
    // While albumEmpty: the classifying notice when set, the deleted-categories notice when not.
    bool m_enableClassify = true;
    bool m_loading = false;
    int m_pageListener = -1;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_categoryColumn = nullptr;
    QWidget *m_categories = nullptr;
};
