/*
 * Paints thumbnails into list rows from cached pictures and asks for the missing ones. paint()
 * draws what is cached or calls request(), whose callback emits loaded() once the answer is in.
 * m_requests and m_failed hold, by cache key, the loads under way and those that failed, both with
 * the row they belong to. watch() ties this to a view: scrolling and changed rows lead to
 * pruneTo(), which drops loads for rows out of reach and lets askAhead() request the next screen
 * in the scroll direction.
 */
#include "list_kit/list_rows.h"

#include <login/repository/login_state.h>
#include <protocol/entity/nas_file.h>

#include <thumbnail/file_thumbnail_image.h>
#include <thumbnail/image_lock.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>
#include <platform/platform_os.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {
const QString kStripAsset = QStringLiteral("assets/images/thumbnail/ic_thumbnail_bg.png");
const QString kVideoBadgeAsset = QStringLiteral("assets/images/thumbnail/ic_thumbnail_video.png");
constexpr double kCornerRadius = 5.0;
}  // namespace

// The lock is a child of this object and is handed to the providers of both paint() and
// askAhead().
RowThumbnails::RowThumbnails(LoginState *login, QObject *parent)
    : QObject(parent), m_login(login), m_lock(new ImageLock(QStringLiteral("rows"), this))
{
}

LoginState *RowThumbnails::login() const
{
    return m_login.data();
}

RowThumbnails::~RowThumbnails()
{
    // Deletes the waiting receivers while the maps still exist; the QObject base would delete
    // these children only after the members are gone.
    reset();
}

// Kind::icon means no thumbnail: paint() then draws nothing and askAhead() skips the row. PDFs end
// up there on Android.
RowThumbnails::Kind RowThumbnails::kindOf(FileThumbnailViewModel &item)
{
    if (item.isVideoType())
        return Kind::video;
    if (item.isMp3Type())
        return Kind::mp3;
    if (item.isPdfType())
        return platform::Platform::isAndroid() ? Kind::icon : Kind::pdf;
    if (item.isImageType())
        return Kind::image;
    return Kind::icon;
}

bool RowThumbnails::paint(QPainter *painter, const QRect &box, const NasFile &file, int row)
{
    // isFile is optional, so this turns away folders and also entries where it is not set.
    if (file.isFile != true)
        return false;
    return paint(painter, box, FileThumbnailViewModel::fromNasFile(file, m_login), row);
}

// Returns true only when a picture was drawn. On false the box is untouched, though a load may
// have been started for the row.
bool RowThumbnails::paint(QPainter *painter, const QRect &box, const std::shared_ptr<FileThumbnailViewModel> &item,
                          int row)
{
    if (!item)
        return false;
    const Kind kind = kindOf(*item);
    if (kind == Kind::icon)
        return false;
    // Kept for askAhead(), which has no box of its own and needs the same size to ask for matching
    // pictures. While it is empty, pruneTo() does not look ahead.
    m_box = box.size();
    const FileThumbnailImage provider(item, box.width(), box.height(), m_lock, std::nullopt, std::nullopt, std::nullopt,
                                      kind == Kind::image);
    const std::optional<QImage> cached = provider.cachedImage();
    if (!cached || cached->isNull()) {
        // Has to be read before request(), which adds the key and would make each row look as if
        // it had asked before.
        const bool asked = m_requests.contains(provider.cacheKey());
        request(provider, row);
        // Rows painted for the first time: once they have all asked, ask for the next screen.
        if (!asked && m_itemSource && m_view && !m_aheadPending) {
            // Merges the calls of one paint pass: ten new rows set the flag once and cause a
            // single pruneTo(), run from the event loop after painting.
            m_aheadPending = true;
            QTimer::singleShot(0, this, [this] {
                m_aheadPending = false;
                if (m_view)
                    pruneTo(m_view);
            });
        }
        return false;
    }
    // A picture made for a smaller box shows until the one for this box is in.
    if (!provider.coversNeed(*cached))
        request(provider, row);

    // Cover the box, centred, cropping what overflows, with round corners.
    painter->save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(box), kCornerRadius, kCornerRadius);
    painter->setClipPath(clip);
    const QSizeF image = cached->size();
    // The larger ratio fills the box in both directions. An 80x40 picture in a 40x40 box gives
    // max(0.5, 1) = 1, so a 40x40 part is taken from x = 20 and 20 columns are lost on either
    // side.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF source(box.width() / scale, box.height() / scale);
    painter->drawImage(QRectF(box), *cached,
                       QRectF((image.width() - source.width()) / 2, (image.height() - source.height()) / 2,
                              source.width(), source.height()));
    if (kind != Kind::image) {
        const qreal dpr = painter->device()->devicePixelRatioF();
        const double stripHeight = kit::ScreenUtil::w(16);
        // QRect::bottom() is top + height - 1, hence the + 1: in a box from 0 with height 40 a
        // strip 16 high starts at 39 + 1 - 16 = 24 and ends flush with the edge.
        const QRectF strip(box.left(), box.bottom() + 1 - stripHeight, box.width(), stripHeight);
        painter->drawPixmap(strip.toRect(),
                            PackageAssetImage(kStripAsset).pixmap(strip.size().toSize(), Qt::IgnoreAspectRatio, dpr));
        if (kind == Kind::video) {
            const double side = kit::ScreenUtil::w(12);
            const QRectF badge(box.left() + 4.0, box.bottom() - side, side, side);
            painter->drawPixmap(
                badge.toRect(),
                PackageAssetImage(kVideoBadgeAsset).pixmap(badge.size().toSize(), Qt::KeepAspectRatio, dpr));
        } else {
            const QRectF badge(box.left() + 3.0, box.bottom() - kit::ScreenUtil::w(11), kit::ScreenUtil::w(18),
                               kit::ScreenUtil::w(11));
            painter->setPen(WidgetStyle::argb(WidgetStyle::Palette::kWhite));
            painter->setFont(WidgetStyle::makeFont(8, 700));
            painter->drawText(badge, Qt::AlignCenter,
                              kind == Kind::pdf ? QStringLiteral("PDF") : QStringLiteral("MP3"));
        }
    }
    painter->restore();
    return true;
}

// Starts at most one load per key. A key that is running or has failed only gets its row updated,
// because prune() and forgetFailures() go by row; a failed one is not tried again until its entry
// is removed from m_failed.
void RowThumbnails::request(const FileThumbnailImage &provider, int row)
{
    const QString key = provider.cacheKey();
    if (auto running = m_requests.find(key); running != m_requests.end()) {
        running->row = row;
        return;
    }
    if (auto failed = m_failed.find(key); failed != m_failed.end()) {
        failed.value() = row;
        return;
    }
    auto *receiver = new QObject(this);
    // Entered before resolve(), so the callback finds its entry even if the answer comes at once.
    m_requests.insert(key, Request{receiver, row});
    QPointer<RowThumbnails> self(this);
    provider.resolve(receiver, [self, key](const ThumbnailLoadResult &result) {
        if (!self)
            return;
        const Request done = self->m_requests.take(key);
        if (done.receiver)
            done.receiver->deleteLater();
        if (!result.ok())
            self->m_failed.insert(key, done.row);
        emit self->loaded();
    });
}

void RowThumbnails::setItemSource(std::function<std::shared_ptr<FileThumbnailViewModel>(int)> source)
{
    m_itemSource = std::move(source);
}

// Asks for as many rows beyond the visible ones as are visible, nearest first. With rows 10 to 14
// on screen that is 15 to 19 going down, or 9 to 5 going up. The caller must have checked that
// m_itemSource is set and m_box is not empty.
void RowThumbnails::askAhead(int first, int last, int rows)
{
    const int span = last - first + 1;
    for (int k = 1; k <= span; ++k) {
        const int row = m_scrollingUp ? first - k : last + k;
        if (row < 0 || row >= rows)
            break;
        const std::shared_ptr<FileThumbnailViewModel> item = m_itemSource(row);
        if (!item)
            continue;
        const Kind kind = kindOf(*item);
        if (kind == Kind::icon)
            continue;
        const FileThumbnailImage provider(item, m_box.width(), m_box.height(), m_lock, std::nullopt, std::nullopt,
                                          std::nullopt, kind == Kind::image);
        // A cached picture is enough here, even one for a smaller box; paint() asks for the bigger
        // one when the row is shown.
        if (!provider.cachedImage())
            request(provider, row);
    }
}

// The view must already have its model, as the signals are connected to the model it holds at this
// moment.
void RowThumbnails::watch(QAbstractItemView *view)
{
    m_view = view;
    QPointer<QAbstractItemView> guard(view);
    const auto later = [this, guard] {
        // After the view has laid the new rows out.
        QTimer::singleShot(0, this, [this, guard] {
            if (guard)
                pruneTo(guard);
        });
    };
    // Rows built anew show a failed thumbnail's load again.
    const auto rebuilt = [this, later] {
        // The rows stored with the failures may no longer fit after an insert, removal or move, so
        // all of them are dropped rather than adjusted.
        m_failed.clear();
        later();
    };
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, later);
    QAbstractItemModel *model = view->model();
    connect(model, &QAbstractItemModel::modelReset, this, [this] { reset(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, rebuilt);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rebuilt);
    connect(model, &QAbstractItemModel::rowsMoved, this, rebuilt);
    connect(model, &QAbstractItemModel::layoutChanged, this, rebuilt);
    // Changed data lifts the failures of just these rows, so their next paint asks again; running
    // loads go on.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                forgetFailures(topLeft.row(), bottomRight.row());
            });
}

// Works out the visible rows by probing one pixel inside the viewport's top and near its bottom.
// An invalid index has row -1, which at the top means that no row is there, and everything is
// dropped.
void RowThumbnails::pruneTo(QAbstractItemView *view)
{
    const int rows = view->model() ? view->model()->rowCount() : 0;
    const int height = view->viewport()->height();
    const int first = view->indexAt(QPoint(1, 1)).row();
    int last = view->indexAt(QPoint(1, std::max(1, height - 2))).row();
    if (first < 0) {
        prune(0, -1);
        return;
    }
    // Rows that end above the bottom edge leave the lower probe empty; the last row of the model
    // then closes the range.
    if (last < 0)
        last = rows - 1;
    // The direction changes only when the first row does, so a call without scrolling keeps the
    // earlier one.
    if (first != m_lastFirst)
        m_scrollingUp = first < m_lastFirst;
    m_lastFirst = first;
    if (!m_itemSource || m_box.isEmpty()) {
        prune(first, last);
        return;
    }
    const int span = last - first + 1;
    // The kept range includes the screen ahead, or the loads askAhead() started last time would be
    // cancelled here. Rows 10 to 14 keep 10 to 19 going down and 5 to 14 going up.
    if (m_scrollingUp)
        prune(std::max(0, first - span), last);
    else
        prune(first, std::min(rows - 1, last + span));
    askAhead(first, last, rows);
}

void RowThumbnails::forgetFailures(int first, int last)
{
    m_failed.removeIf(
        [first, last](const QHash<QString, int>::iterator &it) { return it.value() >= first && it.value() <= last; });
}

// Keeps what belongs to rows first to last, both included. The pair 0, -1 matches no row and so
// clears everything.
void RowThumbnails::prune(int first, int last)
{
    // A failed row that leaves the screen is built anew when it comes back.
    m_failed.removeIf(
        [first, last](const QHash<QString, int>::iterator &it) { return it.value() < first || it.value() > last; });
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->row < first || it->row > last) {
            // Gone with its receiver: the load gives up unless it has started.
            delete it->receiver;
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
}

void RowThumbnails::reset()
{
    prune(0, -1);
    m_failed.clear();
    // Back to the state of a new list, at the top and heading down, so that the old position does
    // not count as a scroll.
    m_lastFirst = 0;
    m_scrollingUp = false;
}
