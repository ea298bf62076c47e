#pragma once

#include "vmodel/counted_rows_model.h"
#include "vmodel/file_base_vmodel.h"
#include "vmodel/folder_listing.h"
#include "vmodel/internal/file_hierarchy_node.h"

#include <protocol/entity/file_select_bundle.h>
#include <protocol/file_list_const/i_refresh_model.h>

#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FileSelectNotifier;

/**
 * The rows of the picker's current folder, read from the view model on demand. A new folder
 * resets the rows (the list starts at its top); more entries of the same folder arrive as inserted
 * ranges, so the list keeps its place while pages load.
 */
class FileSelectRows : public CountedRowsModel
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, IsFileRole, SelectedRole };

    explicit FileSelectRows(FileSelectNotifier *vmodel);

    QVariant data(const QModelIndex &index, int role) const override;
    void sync();

protected:
    // An entry is its full path; its row shows its listing fields and whether it is picked.
    quint64 rowKey(int row) const override;
    std::optional<quint64> rowDigest(int row) const override;

private:
    FileSelectNotifier *m_vmodel;
    // The folder node the rows were last synced from.
    const FileHierarchyNode *m_node = nullptr;
};

// What tapping an entry of the picker leads to.
enum class PickerEntryAction {
    previewImage,          // an image while picking images: the gallery opens on it
    chooseFolder,          // choosing the backup folder: the tapped folder is the answer
    refuseSmartAlbumMove,  // files that are not all images never move into the smart album
    enterFolder,
};

// Whether the current folder may take the files being moved.
enum class MoveTargetCheck { accepted, sameFolder };

// Adding an image to the picked ones.
enum class ImagePick {
    added,
    alreadyPicked,
    closed,        // the limit is 0 or was never set: nothing may be picked
    limitReached,  // as many as the limit are picked already
};

// Whether a name is free in a NAS folder; `code` is the item code the failure toasts take.
struct RemoteNameCheck
{
    enum class Outcome { free, taken, timeout, offline, failed };
    Outcome outcome = Outcome::failed;
    int code = 4;
};

/**
 * The view model of the folder and image picker: the stack of folders walked through from the
 * start folder, the current folder loaded in pages and filtered and ordered for the purpose, the
 * shared-space and smart-album entries at the root, and the images picked so far.
 *
 * Loading and the folder stack are a FolderListing's (see there for what it guarantees); failures
 * only set state() (offline, timeout, fail) and keep the entries shown before.
 * The picked images survive folder changes and reloads. changed() follows every change the page
 * shows; change listeners run after each change of the picked images, after changed().
 */
class FileSelectNotifier : public FileBaseVModel, public IRefreshModel
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;

    FileSelectNotifier(LoginState *login, FileSelectAction action, bool imagesOnlyUpload,
                       std::optional<QString> startDirectory, QObject *parent = nullptr);
    ~FileSelectNotifier() override;

    FileSelectAction action() const { return m_action; }
    QString startDirectory() const { return m_startDirectory; }
    bool imagesOnlyUpload() const { return m_imagesOnlyUpload; }
    QStringList direHierarchy() const { return m_direHierarchy; }

    // IRefreshModel
    RefreshState state() const override { return m_listing->state(); }
    bool isEmpty() const override;
    int count() const override { return m_listing->count(); }
    bool nomore() const override { return m_listing->nomore(); }
    QCoro::Task<void> doRefresh(bool refresh, std::function<void()> func,
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override { return m_rows; }

    // FileBaseVModel
    QCoro::Task<> doRefresh(bool refresh = true) override;
    bool isRoot() const override { return m_listing->isRoot(); }
    void removeFile(const NasFile &file) override;

    // Loads nothing; never answers the two special roots' codes.
    QCoro::Task<DirEnterResult> enter2Directory(QString directory);
    // Pops one level; false (nothing changes) when the given path is not the current folder or is
    // the root. Loads nothing.
    QCoro::Task<bool> exit2Previous(std::optional<QString> directory = std::nullopt);
    QCoro::Task<RemoteNameCheck> checkRemoteName(QString directory, QString name);

    PickerEntryAction entryAction(const NasFile &entry) const;
    // The current folder as the target of a move: never the folder all the files are in already.
    MoveTargetCheck checkMoveTarget(const QList<NasFile> &moved) const;

    std::optional<QString> directory() const { return m_listing->directory(); }
    FileHierarchyNode *currentNode() const { return m_listing->currentNode(); }
    int depth() const { return m_listing->depth(); }
    SelectItem<NasFile> getItem(int index) const;
    bool underSmartAlbum() const override;
    bool isPublicSapceRoot() const;

    // Which entries a listing keeps for this purpose (before the root entries are placed).
    bool isListed(const NasFile &entry) const;
    static bool imageFilter(const NasFile &file);

    // A folder being moved is never offered as its own target.
    void excludeMovedFolders(const QList<NasFile> &moved);

    // Picked images, in picking order.
    int maxLimit() const;
    void setMaxLimit(int limit) { m_maxLimit = limit; }
    QList<NasFile> selectedImages() const { return m_selectedImages; }
    int selectCount() const override { return int(m_selectedImages.size()); }
    bool isSelected(const NasFile &file) const;
    // Adds the image within the limit.
    ImagePick pickImage(const NasFile &file);
    // These only keep the list unique by full path.
    bool appendImage(const NasFile &file);
    bool removeImage(const NasFile &file);
    // Returns the remover of the listener.
    std::function<void()> addChangeListener(std::function<void()> listener);

private:
    void pushLevel(const QString &path);
    void sortEntries(FileEntryList &items) const;
    void placeRootEntries(FileHierarchyNode &node);
    QStringList selectedPaths() const;
    void notifySelection();

    FileSelectAction m_action;
    QString m_startDirectory;
    FolderListing *m_listing;
    // The paths of the listing's folders; grows and shrinks with it.
    QStringList m_direHierarchy;
    bool m_imagesOnlyUpload = false;
    QList<NasFile> m_selectedImages;
    // Full paths of the folders being moved.
    QStringList m_movedFolders;
    std::optional<int> m_maxLimit;
    QMap<int, std::function<void()>> m_changeListeners;
    int m_nextListenerId = 1;
    FileSelectRows *m_rows;
};
