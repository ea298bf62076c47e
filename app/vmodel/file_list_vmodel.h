#pragma once

#include "vmodel/file_base_vmodel.h"
#include "vmodel/folder_listing.h"
#include "vmodel/internal/file_hierarchy_node.h"

#include <protocol/ext/sort_type_store.h>
#include <protocol/file_list_const/file_list_const.h>

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FileMovementNotifier;

struct AppBarState
{
    bool selectMode = false;
    SortType sortType = SortType::time;
};

// The warning a nearly full volume gets, once per session.
struct CapacityWarning
{
    enum class Level {
        low,   // at least 80 % used
        full,  // at least 99 % used
    };
    Level level = Level::low;
    QString title;
    QString text;
};

// What tapping a folder entry leads to.
enum class FolderOpen {
    enter,
    suspended,   // the account is suspended: folders stay closed
    shareSpace,  // the shared space opens as its own page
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
 * Loading and the folder stack are a FolderListing's (see there for what it guarantees).
 * changed() follows every change the page shows; pageChanged listeners get (from, to) folders.
 */
class FileListVModel : public FileBaseVModel
{
    Q_OBJECT
public:
    using PathListener = std::function<void(const std::optional<QString> &, const std::optional<QString> &)>;

    // movement: where its moves are recorded, the move record of the page's session (none signed out).
    FileListVModel(QString rootPath, LoginState *login, FileMovementNotifier *movement = nullptr,
                   QObject *parent = nullptr);
    ~FileListVModel() override;

    QString rootPath() const { return m_rootPath; }
    RefreshState state() const { return m_listing->state(); }
    bool nomore() const { return m_listing->nomore(); }

    QCoro::Task<DirEnterResult> enter2Directory(QString directory);
    QCoro::Task<bool> exit2Previous(std::optional<QString> directory = std::nullopt);
    QCoro::Task<> doRefresh(bool refresh = true) override;
    // The part of a load after the NAS answered, with an answer given: filters, orders and places
    // the page as doRefresh does (for benchmarks of the paging itself).
    void takeAnswer(bool refresh, const FileListResponse &listing);

    void notifyPageChange();
    // Each returns an id for the matching remove.
    int addPageChangeListener(PathListener listener);
    void removePageChangeListener(int id);

    SortType sortType() const { return m_appBarState.sortType; }
    void setSortType(SortType type);

    FileHierarchyNode *currentNode() const { return m_listing->currentNode(); }
    bool isHierarchyEmpty() const { return m_listing->isEmpty(); }
    int hierarchyDepth() const { return m_listing->depth(); }
    std::optional<QString> directory() const { return m_listing->directory(); }
    std::optional<QString> currentDirectory() const { return directory(); }
    bool isRoot() const override { return m_listing->isRoot(); }
    int count() const { return m_listing->count(); }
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
    // None below the threshold; a volume without a size that has bytes used counts as full.
    static std::optional<CapacityWarning> capacityWarning(const CapacityState &state);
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
    FileEntryList &selectItems() override;

    FolderOpen folderOpen(const NasFile &folder) const;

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

signals:
    // A page's entries were merged into the folder on screen, and nothing else changed: rows are
    // their positions in the list as it stands now, ascending. changed() follows.
    void entriesInserted(const QList<qsizetype> &rows);

private:
    void takePage(const FolderPage &page, bool refresh, const std::optional<NasFile> &extra);
    void sortEntries(FileEntryList &items) const;
    // The order entries are shown in, its switches read once for a whole sort or merge.
    struct EntryOrder
    {
        bool smartAlbumsShown = false;
        bool smartSubAlbum = false;
        SortType sortType = SortType::time;
        // Where compare() puts an entry before anything else: the smart-album root, then
        // folders, then files.
        uchar group(const NasFile &entry) const;
        int compare(const NasFile &a, const NasFile &b) const;
    };
    EntryOrder entryOrder() const;
    bool passesFilters(const NasFile &entry) const;
    void notifyFileMovement(const QString &from, const QString &to);

    QString m_rootPath;
    AppBarState m_appBarState;
    FolderListing *m_listing;
    QStringList m_pathHistory;
    bool m_hasPop = false;
    bool m_capacityCheckPending = false;
    bool m_showSmartGuide = false;
    std::optional<QString> m_lastDirectory;
    QMap<int, PathListener> m_pageChangeListeners;
    QMap<int, PathListener> m_fileMovementListeners;
    int m_nextListenerId = 1;
    QStringList m_staleDirectories;
    int m_movePauseMs = 100;
};
