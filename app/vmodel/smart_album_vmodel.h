#pragma once

#include "vmodel/file_base_vmodel.h"

#include <protocol/entity/nas_album.h>
#include <protocol/file_list_const/refresh_state.h>

#include <QList>
#include <QPointer>

#include <optional>

class CancelToken;
class FileListVModel;

/**
 * The smart album "/智能相册": the category albums the NAS built (those with photos, in display
 * order) and the photos directly in the folder, loaded page by page, newest first, with their
 * selection. changed() follows every change the page shows.
 *
 * Loading: a refresh re-reads the albums, then the first page; a refresh while one runs is
 * ignored, and so is a next page while another next page runs. A refresh supersedes a next page
 * still running: its answer is dropped, so no photo is listed twice. Paging counts the rows the
 * NAS answered (hidden ones, such as album folders and unfinished uploads, included), so a page
 * of folders neither ends the paging nor is asked for again. Every load ends in one of the
 * states finish, offline, timeout or fail, never left in loading. A failed album read keeps the
 * albums shown. Single-threaded (UI loop); the destructor cancels the request in flight.
 */
class SmartAlbumVModel : public FileBaseVModel
{
    Q_OBJECT
public:
    // Reasons a page passes to doRefresh.
    static constexpr int kActionDefault = 0;
    static constexpr int kActionSearch = 1;
    static constexpr int kActionDelete = 2;
    static constexpr int kActionUpload = 3;

    // movement: the move record of the nesting page's session, which its moves go to (none signed out).
    explicit SmartAlbumVModel(LoginState *login, FileMovementNotifier *movement = nullptr, QObject *parent = nullptr);
    ~SmartAlbumVModel() override;

    QString root() const;
    RefreshState state() const { return m_state; }
    bool noMore() const { return m_noMore; }
    const QList<NasAlbum> &albums() const { return m_albums; }
    bool albumEmpty() const { return m_albumEmpty; }
    bool selectMode() const { return m_selectMode; }
    bool enableClassify() const { return m_enableClassify; }
    // Stored without a notification: the page reads it at its next build.
    void setEnableClassify(bool on) { m_enableClassify = on; }

    // The folder view model of the page that nests the album; moves go through it.
    FileListVModel *parentVModel() const;
    void setParentVModel(FileListVModel *parent);

    QCoro::Task<> doRefresh(bool refresh = true) override;
    QCoro::Task<> doRefresh(bool refresh, int action);
    // Whether a finished upload into this remote folder should reload the album.
    bool isMatch(const std::optional<QString> &remoteDir) const;

    std::optional<SelectItem<NasFile>> getItem(int index) const;
    int count() const;
    bool isEmpty() const { return count() == 0; }
    // The largest listing position of the photos shown (0 for none).
    qint64 offset() const;
    bool isRoot() const override { return false; }
    bool underSmartAlbum() const override { return true; }

    QList<SelectItem<NasFile>> fileItems() const override;
    void setSelectMode(bool on) override;
    void setItemSelect(int index, bool selected);
    void setAllItemSelect(bool selected) override;
    int selectCount() const override;
    bool allSelected() const override;
    void removeItemWithPath(const QString &path);
    void removeFile(const NasFile &file) override;
    QCoro::Task<bool> batchMoveFiles(QList<NasFile> files, QString target) override;

private:
    QCoro::Task<> fetchAlbums();
    QCoro::Task<> loadPage(bool refresh, int action);

    RefreshState m_state = RefreshState::init;
    bool m_noMore = false;
    QList<NasAlbum> m_albums;
    bool m_albumEmpty = true;
    bool m_selectMode = false;
    bool m_enableClassify = true;
    QPointer<FileListVModel> m_parent;
    // Shared by every page request; cancelled when the view model goes.
    QPointer<CancelToken> m_cancelToken;
    // Bumped by every refresh: a page answer of an older one is dropped.
    quint64 m_generation = 0;
    bool m_pageLoading = false;
    bool m_reloadAfterLoad = false;
    int m_reloadAction = 0;
    // The largest position the NAS answered for the folder, hidden rows included.
    qint64 m_listedOffset = 0;
};

// Logs a line of the upload notification flow.
void printStream(const QString &message);
