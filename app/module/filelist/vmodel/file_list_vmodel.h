#pragma once

#include "module/filelist/vmodel/file_base_vmodel.h"

#include "module/filelist/ext/sort_type_store.h"
#include "module/filelist/file_list_const/file_list_const.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CancelToken;
class FileMovementNotifier;

// One level of a folder stack and the entries loaded for it so far, in display order.
struct FileHierarchyNode
{
    std::optional<QString> directory;
    std::optional<QString> title;  // the path shown; the shared space under its display name
    QList<SelectItem<NasFile>> items;
    // The largest listing position answered for this folder, also of rows that are not shown.
    qint64 listedOffset = 0;

    explicit FileHierarchyNode(std::optional<QString> dir);
    bool isRoot() const { return directory == kRootDir; }
    bool isSameDirectory(const FileHierarchyNode *other) const;
    // Where the next page starts: past every row answered so far.
    qint64 offset() const;
};

struct AppBarState
{
    bool selectMode = false;
    SortType sortType = SortType::time;
};

// 0 pushed, 1 time-out, 2 no network, 3 no such folder, 4 other failure, 18 smart-album root, 19 shared-space root.
struct DirEnterResult
{
    int code = 0;
    bool success() const { return code == 0; }
};

struct CapacityState
{
    double threshold = 0.8;
    qint64 total = 0;
    qint64 used = 0;

    QVariantMap toJson() const;
    QString percentage() const;
};

/**
 * The view model of the NAS folder browser: the stack of opened folders, the entries of the
 * current one loaded page by page, their filters and order, selection, background moves into
 * another folder, and the flags of the smart-album guide and the one-time capacity check.
 *
 * Loading: a listing answer is applied only to the folder node that asked for it while that node
 * is still the current one; entering or leaving a folder cancels the listings still running, and
 * the destructor cancels what the view model started. Paging goes on while the NAS answers full
 * pages (counted in rows answered, hidden rows included).
 * changed() follows every change the page shows; pageChanged listeners get (from, to) folders.
 */
class FileListVModel : public FileBaseVModel
{
    Q_OBJECT
public:
    using PathListener = std::function<void(const std::optional<QString> &, const std::optional<QString> &)>;

    explicit FileListVModel(QString rootPath, QObject *parent = nullptr);
    ~FileListVModel() override;

    QString rootPath() const { return m_rootPath; }
    RefreshState state() const { return m_state; }
    bool nomore() const { return m_nomore; }

    QCoro::Task<DirEnterResult> enter2Directory(QString directory);
    QCoro::Task<bool> exit2Previous(std::optional<QString> directory = std::nullopt);
    QCoro::Task<> doRefresh(bool refresh = true) override;

    void notifyPageChange();
    // Each returns an id for the matching remove.
    int addPageChangeListener(PathListener listener);
    void removePageChangeListener(int id);

    SortType sortType() const { return m_appBarState.sortType; }
    void setSortType(SortType type);

    FileHierarchyNode *currentNode() const;
    bool isHierarchyEmpty() const { return m_hierarchy.isEmpty(); }
    int hierarchyDepth() const { return int(m_hierarchy.size()); }
    std::optional<QString> directory() const;
    std::optional<QString> currentDirectory() const { return directory(); }
    bool isRoot() const override;
    int count() const;
    QList<SelectItem<NasFile>> fileItems() const override;
    std::optional<NasFile> getItem(int index) const;
    bool isEmpty() const;
    QString buildDirectory(const std::optional<QString> &name) const;
    bool underSmartAlbum() const override;
    bool underSmartSubAlbum() const;
    bool underPublicSpace() const;
    bool isPublicSpaceRoot() const;
    bool underBackupDIR() const;
    QStringList staleDirectories() const { return m_staleDirectories; }

    // Smart-album guide.
    bool showSmartGuide() const;
    QCoro::Task<> setSmartGuide();
    QCoro::Task<> tryDismissSmartGuide();

    // Capacity check.
    QCoro::Task<std::optional<CapacityState>> fetchCapacityState();
    bool capacityCheckPending() const { return m_capacityCheckPending; }
    bool hasPop() const { return m_hasPop; }
    // The page always sets it true: the check is done.
    void setHasPop(bool)
    {
        m_hasPop = true;
        m_capacityCheckPending = false;
    }

    // Selection.
    bool selectMode() const { return m_appBarState.selectMode; }
    void setSelectMode(bool on) override;
    void setItemSelect(int index, bool value);
    void setAllItemSelect(bool value) override;
    int selectCount() const override;
    bool allSelected() const override;
    QList<SelectItem<NasFile>> &selectItems() override;

    // Moves and entries.
    void removeFile(const NasFile &file) override;
    QCoro::Task<bool> batchMoveFiles(QList<NasFile> files, QString target) override;
    static bool isParentDir(const QString &a, const QString &b);
    int addFileMovementListener(PathListener listener);
    void removeFileMovementListener(int id);
    // Whether an upload that finished into this remote folder belongs to the folder on screen.
    bool isMatch(const std::optional<QString> &remoteFolder) const;

    // Test seam: the pause after each moved entry (100 ms).
    void setMovePauseMs(int ms) { m_movePauseMs = ms; }

private:
    void cancelCurrentRequest();
    void sortEntries(QList<SelectItem<NasFile>> &items) const;
    int compareEntries(const NasFile &a, const NasFile &b) const;
    bool passesFilters(const NasFile &entry) const;
    void notifyFileMovement(const QString &from, const QString &to);

    QString m_rootPath;
    RefreshState m_state = RefreshState::init;
    bool m_nomore = false;
    AppBarState m_appBarState;
    // Shared so a running listing or move can tell whether its node is still on the stack.
    QList<std::shared_ptr<FileHierarchyNode>> m_hierarchy;
    QStringList m_pathHistory;
    bool m_hasPop = false;
    bool m_capacityCheckPending = false;
    bool m_showSmartGuide = false;
    std::optional<QString> m_lastDirectory;
    QMap<int, PathListener> m_pageChangeListeners;
    QMap<int, PathListener> m_fileMovementListeners;
    int m_nextListenerId = 1;
    // Shared by the listings of the current folder until it changes.
    QPointer<CancelToken> m_cancelToken;
    QStringList m_staleDirectories;
    FileMovementNotifier *m_fileMovementNotifier;
    int m_movePauseMs = 100;
};
