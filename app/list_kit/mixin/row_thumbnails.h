#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>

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
