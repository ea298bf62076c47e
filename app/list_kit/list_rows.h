#pragma once

#include <http/request_scope.h>
#include <protocol/entity/nas_file.h>
#include <vmodel/file_list_vmodel.h>
#include <vmodel/select_item.h>

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>

/**
 * The rows of a file list: the row delegate other lists' delegates build on, the thumbnails a row
 * shows, the blink that marks a found entry, and the rows of the shared space with the source a
 * page feeds them from.
 */

class FileThumbnailImage;
class FileThumbnailViewModel;
class ImageLock;
class LoginState;
class NasFile;
class QAbstractItemView;
class QPainter;
class QRect;

/**
 * The thumbnails of painted rows. A row asks for its thumbnail while it is painted, so rows on
 * screen start loads, one at a time under the list's lock. With an item source, the rows of one
 * screen beyond the visible ones, in the direction of the last scroll, are asked for too, after
 * the visible ones, so their pictures are ready as they appear. Each load is tied to its row's
 * receiver, which goes when the row leaves that range: a load that has not started by then gives
 * up. Images come from the thumbnail memory cache. A failed thumbnail is not asked for again
 * while its row merely repaints; it is asked again when the row is built anew: its data changed,
 * the rows were reset, inserted, removed or moved, or it left the screen and came back. A success
 * stays in the memory cache, which ends the retries. The rows are one user's: their files are
 * fetched with that user's login state and cached in that user's folder. UI thread only.
 */
class RowThumbnails : public QObject
{
    Q_OBJECT
public:
    // login: the user whose files the rows show.
    explicit RowThumbnails(LoginState *login, QObject *parent = nullptr);
    ~RowThumbnails() override;

    LoginState *login() const;

    // Draws the file's thumbnail (with its type badge) into box and answers true; false when the
    // file shows only its type icon or its thumbnail is not there yet (the caller draws the icon).
    bool paint(QPainter *painter, const QRect &box, const NasFile &file, int row);
    // The same for any item with a thumbnail (a transfer row); false for a null item.
    bool paint(QPainter *painter, const QRect &box, const std::shared_ptr<FileThumbnailViewModel> &item, int row);
    // Keeps the loads to the view's visible rows (and those asked ahead) as it scrolls, and lets
    // failed rows load again when the view's rows are built anew. Watches the model the view has now.
    void watch(QAbstractItemView *view);
    // The item of a row that is not painted, or null when it has no thumbnail; lets the rows
    // about to appear be asked for ahead.
    void setItemSource(std::function<std::shared_ptr<FileThumbnailViewModel>(int row)> source);
    // Drops the loads of rows outside [first, last].
    void prune(int first, int last);
    void reset();
    int pendingLoads() const { return int(m_requests.size()); }

signals:
    // A thumbnail arrived: the rows should be painted again.
    void loaded();

private:
    enum class Kind { icon, image, video, mp3, pdf };
    struct Request
    {
        QPointer<QObject> receiver;
        int row = -1;
    };

    static Kind kindOf(FileThumbnailViewModel &item);
    // Starts the item's load for the row unless it runs or last failed; the provider is made by the caller.
    void request(const FileThumbnailImage &provider, int row);
    void pruneTo(QAbstractItemView *view);
    // Asks for the rows after (or before) the visible range [first, last], nearest first.
    void askAhead(int first, int last, int rows);
    // Failed rows in [first, last] may load again.
    void forgetFailures(int first, int last);

    QPointer<LoginState> m_login;
    ImageLock *m_lock;
    QPointer<QAbstractItemView> m_view;
    std::function<std::shared_ptr<FileThumbnailViewModel>(int)> m_itemSource;
    QSize m_box;          // the thumbnail box of the last painted row; rows asked ahead load at its size
    int m_lastFirst = 0;  // the first visible row at the last prune: tells the scroll's direction
    bool m_scrollingUp = false;
    bool m_aheadPending = false;  // a look at the visible range is scheduled
    // Running loads by the provider's cache key.
    QHash<QString, Request> m_requests;
    // Keys whose last load failed, with the row that showed them; not asked again until that row
    // is built anew.
    QHash<QString, int> m_failed;
};

/**
 * Paints one folder row: the thumbnail (loaded for visible rows only) or type icon, the name cut with "…" within 280w,
 * the time and (for a file) the size below it, and in select mode the check mark, shifted right by anim x 48w while it
 * slides in. The smart-album root row also carries the hint bubble beside its name while the guide is on. Rows are
 * painted, so a folder of any size costs only its visible rows.
 */
class FileItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The slide of the check mark: 1 hidden to the right, 0 in place.
    using AnimValue = std::function<double()>;
    // Background of a row (the found-item highlight); none: white.
    using RowColor = std::function<std::optional<QColor>(int row)>;

    FileItemDelegate(FileListVModel *vmodel, AnimValue anim, QObject *parent = nullptr);

    void setRowColor(RowColor rowColor) { m_rowColor = std::move(rowColor); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Geometry of a row's parts in its rectangle, for painting and hit tests.
    static QRect iconRect(const QRect &row);
    QRect titleRect(const QRect &row) const;
    QRect checkRect(const QRect &row) const;
    // The hint bubble and its close icon on the smart-album root row (empty on other rows or
    // while the guide is off).
    QRect maskRect(const QRect &row, int index) const;
    QRect maskCloseRect(const QRect &row, int index) const;

    // The icon asset of a folder row: the shared-space or smart-album folder's own, else none.
    static QString folderIconOf(const FileBaseVModel *vmodel, const NasFile &file);
    static QString iconAssetOf(const NasFile &file, const QString &folderIcon);
    // Paints the row's thumbnail when it has one, else the asset, else a plain tile in the folder
    // or file colour (a type without an image yet). Shared by the folder and picker rows.
    static void paintIcon(QPainter *painter, const QRect &icon, const NasFile &file, const QString &asset,
                          RowThumbnails *thumbnails, int row);
    // A name on one line in the box, cut with "…", every match of key in the highlight colour (a
    // search row's name). Shared by the search rows and the shared space's rows.
    static void paintHighlightedName(QPainter *painter, const QRect &box, const QString &name, const QString &key,
                                     const QFont &font);
    // The check mark's asset for a selection state.
    static QString checkAsset(bool selected);

    RowThumbnails *thumbnails() const { return m_thumbnails; }

private:
    bool isMaskRow(int index) const;

    QPointer<FileListVModel> m_vmodel;
    AnimValue m_anim;
    RowColor m_rowColor;
    RowThumbnails *m_thumbnails;
};

class FileBaseVModel;

/**
 * The blink of one row: over its duration the background goes from white to the highlight
 * (#109DFF at 40 %) in 50 parts, holds it for 10 and returns to white in 30. White at rest and at
 * the end; a finished blink does not play again until reset().
 */
class AnimationWrapper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 1500;

    explicit AnimationWrapper(QObject *parent = nullptr);

    QColor color() const;
    double value() const;
    bool isRunning() const { return m_controller.state() == QAbstractAnimation::Running; }
    bool disposed() const { return m_disposed; }

    void startAnimate();
    void reset();
    // Stops the blink for good; a second call does nothing.
    void dispose();

    // The background at a point of the blink (0 .. 1).
    static QColor colorAt(double t);

signals:
    void changed();

private:
    QVariantAnimation m_controller;
    bool m_disposed = false;
};

/**
 * Scrolls a folder page to the entry it was opened to show ("hlItem" of its route arguments) and
 * lets that row blink once. The search runs once, after the first completed refresh whose list has
 * been laid out with a size; found or not, it is not repeated. Found: 100 ms later the list scrolls
 * (a jump from row 100 on, 2 s from row 51, else 500 ms, ease-in) and 500 ms after the scroll began
 * the row blinks. "largePage" of the arguments sets the view model's large first page.
 *
 * The page paints each row's background with rowColor() and repaints on rowColorChanged; a tap on
 * any row calls resetAll(). Nothing delayed runs once the mixin or its list is gone.
 */
class FindItemBlinkMx : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QPointer<FileBaseVModel> vmodel;
        QPointer<QAbstractItemView> list;
        // Height of the page's sticky area above the list.
        std::function<int()> stickHeaderHRT;
        int rowHeight = 0;
    };

    explicit FindItemBlinkMx(Host host, QObject *parent = nullptr);
    ~FindItemBlinkMx() override;
    // The mixin of a folder list whose pinned header sits above the view, not inside it; a
    // blinking row repaints the view.
    static FindItemBlinkMx *forListView(FileBaseVModel *vmodel, QAbstractItemView *list, int rowHeight,
                                        QObject *parent);

    // Reads "hlItem" and "largePage" of the route arguments (a map, or JSON text of one).
    void initState(const QVariant &routeArguments);
    const std::optional<NasFile> &target() const { return m_target; }

    // Where to scroll so that the row is in view; a fully visible row leaves the list where it is.
    static double calculateItemScrollOffset(double viewportHeight, double currentOffset, int index, double rowHeight);

    // The row's background (white unless it blinks); makes the row's blink on first use.
    QColor rowColor(int index);
    AnimationWrapper *wrapperOf(int index) const { return m_animWrappers.value(index); }
    void resetAll();
    void startBlinkAnimateOnlyOnce(int index);
    void dispose();

    // The waits between the steps: for a laid-out frame (16 ms), before the scroll (100 ms) and
    // from the scroll to the blink (500 ms). Tests set them to run the steps without waiting.
    static void setStepDelaysMs(int frameMs, int scrollMs, int blinkMs);

signals:
    void rowColorChanged(int index);
    // The search ran on a laid-out list (index -1: not found).
    void found(int index);

private:
    void addPostFrameCallback();
    void findStep();
    void scrollStep(int index);
    void scrollTo(int offset, int index);
    AnimationWrapper *buildItemAnimWrapper(int index);

    Host m_host;
    std::optional<NasFile> m_target;
    QMap<int, AnimationWrapper *> m_animWrappers;
    std::function<void()> m_removeHlListener;
    bool m_frameScheduled = false;
    QPointer<QVariantAnimation> m_scroll;
};

/**
 * What a shared-space row reads and asks of the list it is drawn in: the shared space's own folder
 * list, or search hits that lie in the shared space. The rights and the operations panel follow
 * each item's own folder, so the row needs no more of the list than this.
 */
class FileChildRowSource
{
public:
    virtual ~FileChildRowSource() = default;

    // The entry drawn at a row with its selected flag; none outside the list.
    virtual std::optional<SelectItem<NasFile>> rowItem(int row) const = 0;
    // The view model the row's operations act through; its fileItems() surround an opened file.
    virtual FileBaseVModel *rowVModel() const = 0;
    // Opens a folder entry the user may open; completes once it is open or has failed.
    virtual QCoro::Task<> openFolder(NasFile folder) = 0;
    // Lists again after an opened file reported a change.
    virtual void reloadList() = 0;
    // The icon of a folder entry; empty for the plain folder icon.
    virtual QString folderIcon(const NasFile &) const { return {}; }
    // Names show this keyword's matches highlighted; empty for none.
    virtual QString hlKey() const { return {}; }
    // Rows show "位置：<folder> >" after their details.
    virtual bool showParent() const { return false; }
    // While the list selects, taps belong to the selection and rows show no "more" button.
    virtual bool selectMode() const { return false; }
};

class FileAuthorityOperationMx;

/**
 * The rows of the shared space: each painted with its thumbnail or type icon, name (the keyword's
 * matches highlighted when the source has one), time, size (files only), the item's location when
 * the source shows it, and, where the user may see it, the "more" button at its end. The button
 * and its panel follow the item's own folder, so the same rows serve the shared space's page and
 * search hits inside the shared space. It also holds what a tap on a row does: a tap on the same
 * row within 3 s of its last accepted tap only resets the highlight; otherwise the rights check
 * runs for that item, then a folder opens through the source and a file opens by its type. The
 * guard keeps its times by the item a row shows, not by its position, and the host forgets them
 * whenever the rows are built anew (another folder, another search): a row that now shows
 * another item, or the same item shown again, takes its first tap.
 */
class FileChildListItemWidget : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr qint64 kRedundantClickMs = 3000;

    // source: outlives the rows (the hosting page owns both).
    FileChildListItemWidget(FileChildRowSource *source, FileAuthorityOperationMx *authority, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The "more" button's box in a row (empty when the row shows none).
    QRect moreRect(const QRect &row) const;
    // Whether the row carries the "more" button.
    bool showsMore(int row) const;
    // Where the row's location text lies (empty when it shows none), for taps.
    QRect locationRect(const QRect &row, int index) const;
    RowThumbnails *thumbnails() const { return m_thumbnails; }
    FileAuthorityOperationMx *authority() const { return m_authority; }

    void setFindItemBlinkMx(FindItemBlinkMx *blink) { m_blink = blink; }
    // Test seam: the clock of the repeated-tap guard, in ms.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    // Forgets the accepted taps (the rows were built anew).
    void resetClicks() { m_lastClickTime.clear(); }

    // Answers whether a tap at now on the row showing the item of this key must be ignored, and
    // records an accepted one.
    bool isRedundentClick(const QString &item, qint64 now);
    // A tap on the row (onTouch first, then the guard, then the item).
    void tapRow(int index);
    void tapMore(int index);
    QCoro::Task<> handleNasFileClick(NasFile file);

    std::function<void()> onTouch;

signals:
    // A tapped item was handled (opened, refused or failed).
    void itemHandled(const QString &path);

private:
    QRect titleRect(const QRect &row, bool more) const;

    FileChildRowSource *m_source;
    FileAuthorityOperationMx *m_authority;
    QPointer<FindItemBlinkMx> m_blink;
    RowThumbnails *m_thumbnails;
    // The last accepted tap's time by the tapped item's full path.
    QHash<QString, qint64> m_lastClickTime;
    std::function<qint64()> m_now;
    RequestScope m_work;
};
