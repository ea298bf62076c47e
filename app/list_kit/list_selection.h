#pragma once

#include <http/request_scope.h>
#include <protocol/entity/nas_file.h>
#include <vmodel/file_list_vmodel.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

/**
 * Picking entries of a list: the select mode a page mixes in, the bars it shows while selecting,
 * and the picker's image selection a page opened over the picker works on.
 */

class QWidget;
enum class SaveType;

// Which entries of the dark action bar can be used for a selection.
struct BottomBarState
{
    bool classify = false;
    bool download = false;
    bool move = false;
    bool rename = false;
    bool transfer = false;
    bool remove = false;

    bool operator==(const BottomBarState &) const = default;
};

/**
 * Select mode of a page listing NAS entries: the selection app bar, the dark action bar and the
 * batch operations on the selected entries (classify, download, move, rename, copy to the cloud
 * disk, delete). What it needs of the page goes through Host, so any page listing entries can use
 * it. Select mode ends only where an operation is done; refused or failed steps keep it, so the
 * selection is still there for another try. A failure is never reported as a success.
 */
class FileSelectorMixin : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        // The folder page's or the search page's view model.
        QPointer<FileBaseVModel> vmodel;
        QWidget *window = nullptr;
        std::function<void()> exitSelectMode;
        std::function<bool()> selectShareSpace;
        std::function<bool()> selectSmartAlbum;
        // The folder picker in move mode: the chosen folder, or none when the user left it; the
        // picker page on the app's navigator when unset.
        std::function<QCoro::Task<std::optional<QString>>(QList<NasFile>)> openMovePicker;
        // Hands files to the download manager (classify: download and add to the smart album);
        // answers 0 when the tasks were accepted, else a result code. The app's download
        // delegate when unset.
        std::function<QCoro::Task<int>(QList<NasFile>, bool album, bool classify)> submitDownloads;
        // The copy-to-cloud-disk selector; completes when it closes.
        std::function<QCoro::Task<>(QList<NasFile>)> openTransferSelector;
        // Test seam: the download permission check (the permission proxy when unset).
        std::function<QCoro::Task<bool>(bool saveToAlbum)> checkDownloadPermission;
    };

    static constexpr int kMaxClassify = 20;
    static constexpr int kMaxTransfer = 10;
    static constexpr qint64 kMaxTransferBytes = 2147483648LL;

    explicit FileSelectorMixin(Host host, QObject *parent = nullptr);

    // The enabling rules of the action bar, in their order.
    static BottomBarState bottomBarState(const QList<NasFile> &selected, bool selectShareSpace, bool selectSmartAlbum,
                                         bool inSmartAlbum, bool supportWxBackup, bool suspended);
    BottomBarState currentState() const;
    QList<NasFile> selectedFiles() const;
    static bool isPhoto(const NasFile &file);

    QWidget *buildSelectionAppBar(int height);
    // Object names of the entries: "bottomClassify", "bottomDownload", "bottomMove", "bottomRename",
    // "bottomTransfer", "bottomDelete".
    QWidget *buildBottomNaviBar(std::function<bool(int)> interceptor = {});

    QCoro::Task<> downloadSelected(bool ai = false);
    QCoro::Task<bool> saveNasFiles(QList<NasFile> files, bool album, bool classify);
    QCoro::Task<> deleteSelected();
    QCoro::Task<> renameSelected();
    QCoro::Task<> moveSelected();
    QCoro::Task<> transferSelected();

    // Test seam: the delay of the download toast (3 s).
    void setDownloadToastDelayMs(int ms) { m_downloadToastDelayMs = ms; }

signals:
    void renameDialogOpened(QObject *dialog);

private:
    using PermissionCheck = std::function<QCoro::Task<bool>(bool saveToAlbum)>;
    static QCoro::Task<bool> downloadPermitted(PermissionCheck check, bool album);
    // The download panel's answer. The panel frees its callback while this waits, so all it uses
    // comes in as parameters.
    static QCoro::Task<bool> saveChosen(QPointer<FileSelectorMixin> self, PermissionCheck check, SaveType type,
                                        bool ai);
    QCoro::Task<> handleRenameResult(NasFile file, QString newName, QPointer<QObject> dialog);
    void exitSelectMode();

    Host m_host;
    int m_downloadToastDelayMs = 3000;
    RequestScope m_work;
};

class QLayout;

/**
 * The select mode's app bar and bottom bar of a page. Both show the selection they were built
 * from (title, "全选" or "全不选", which entries can be used), so they are built again whenever it
 * changes. The old ones go on the loop: a tap on one of them may be what changed the selection.
 */
class SelectionBars
{
public:
    // Replaces bar in barLayout and bottom in bottomLayout by new ones when the selection differs
    // from the last build, and shows the new bottom bar; false when they were up to date.
    bool rebuild(FileSelectorMixin &selector, int selectCount, bool allSelected, int barHeight, QLayout *barLayout,
                 QWidget *&bar, QLayout *bottomLayout, QWidget *&bottom);

private:
    struct Key
    {
        int count = 0;
        bool allSelected = false;
        BottomBarState entries;
        bool operator==(const Key &) const = default;
    };
    std::optional<Key> m_builtFor;  // what the current bars show
};

/**
 * A picker's image selection, as a page opened over the picker works on it: the gallery in
 * image-select mode picks and unpicks the shown picture here. The picker hands itself to such a
 * page as a QObject; qobject_cast<ImageSelection *> reaches this side of it.
 */
class ImageSelection
{
public:
    virtual ~ImageSelection() = default;

    virtual bool isSelected(const NasFile &file) const = 0;
    virtual int selectCount() const = 0;
    // 0 when the picker takes no images.
    virtual int maxLimit() const = 0;
    // Adds under the limit; a refusal over a positive limit says so in a toast.
    virtual bool appendImage(const NasFile &file) = 0;
    virtual bool removeImage(const NasFile &file) = 0;
    // Calls the listener after each change; the answer removes it.
    virtual std::function<void()> addChangeListener(std::function<void()> listener) = 0;
};

#define ImageSelection_iid "nas.list_kit.ImageSelection"
Q_DECLARE_INTERFACE(ImageSelection, ImageSelection_iid)
