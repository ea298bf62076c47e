#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>

class ImageLock;
class NasFile;
class QAbstractItemView;
class QPainter;
class QRect;

/**
 * The thumbnails of painted rows. A row asks for its thumbnail while it is painted, so only rows
 * on screen start loads, one at a time under the list's lock. Each load is tied to its row's
 * receiver, which goes when the row leaves the visible range: a load that has not started by then
 * gives up. Images come from the thumbnail memory cache; a failed one is asked for again once the
 * rows are reset (a new folder or a reload). UI thread only.
 */
class RowThumbnails : public QObject
{
    Q_OBJECT
public:
    explicit RowThumbnails(QObject *parent = nullptr);
    ~RowThumbnails() override;

    // Draws the file's thumbnail (with its type badge) into box and answers true; false when the
    // file shows only its type icon or its thumbnail is not there yet (the caller draws the icon).
    bool paint(QPainter *painter, const QRect &box, const NasFile &file, int row);
    // Keeps the loads to the view's visible rows as it scrolls and starts afresh when it resets.
    void watch(QAbstractItemView *view);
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

    static Kind kindOf(const NasFile &file);
    void pruneTo(QAbstractItemView *view);

    ImageLock *m_lock;
    // Running loads by the provider's cache key.
    QHash<QString, Request> m_requests;
    // Keys whose last load failed; not asked again until reset().
    QSet<QString> m_failed;
};
