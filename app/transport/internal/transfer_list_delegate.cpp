/*
 * Paints one list entry from the TransferRowData its model supplies, and owns the geometry that
 * painting and tap lookup share. paint() branches on the kind: headers and footers finish early,
 * while rows go on to the icon, the text column and the trailing control. Row icons are first
 * asked of RowThumbnails, which is fed from the model's stored items, and fall back to the asset
 * named in the row data. Heights reach sizeHint through the model's height role, which calls back
 * into heightOf, so a height change has to be made there and matched by the line steps in paint().
 */
#include "transport/internal/transfer_list_delegate.h"

#include "transport/internal/transfer_list_model.h"

#include <download/download_file_view_model.h>
#include <kit/screen_util.h>
#include <list_kit/list_rows.h>
#include <thumbnail/file_thumbnail_view_model.h>
#include <upload/upload_item_vmodel.h>
#include <widget/package_asset_image.h>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
// Logical pixels. The text column starts 15 + 32 + 22 = 69 from the row's left edge.
constexpr int kPad = 15;
constexpr int kIcon = 32;
constexpr int kGapAfterIcon = 22;
constexpr int kButton = 28;

QColor argb(quint32 v)
{
    // fromRgba keeps the alpha byte; the plain QColor constructor would ignore it and give an
    // opaque colour.
    return QColor::fromRgba(v);
}

QFont font(int px, int weight)
{
    // Sized in pixels, not points, so the text keeps to the fixed line heights of 22 and 17 used
    // in paint().
    QFont f;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Rendered icons by asset, size and pixel ratio: rows repaint on every progress report, and an
// SVG is not parsed again for each.
QPixmap cachedAsset(const QString &asset, QSize size, qreal ratio)
{
    // Shared by all delegates of the process. It holds pixmaps, so it belongs to the GUI thread.
    static QHash<QString, QPixmap> s_cache;
    // Size and ratio are part of the key, so moving to a screen with another ratio renders a fresh
    // pixmap; a 32 by 32 icon at ratio 2 ends in "@32x32@2".
    const QString key = asset + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio);
    auto it = s_cache.constFind(key);
    if (it == s_cache.constEnd()) {
        // The whole cache is dropped once it holds more than 256 entries, so it never grows past
        // 257. The clear comes before the insert, which gives a fresh iterator.
        if (s_cache.size() > 256)
            s_cache.clear();
        it = s_cache.insert(key, PackageAssetImage(asset).pixmap(size, Qt::KeepAspectRatio, ratio));
    }
    return *it;
}

void drawAsset(QPainter *painter, const QString &asset, const QRect &box)
{
    const QPixmap pm = cachedAsset(asset, box.size(), painter->device()->devicePixelRatioF());
    if (pm.isNull())
        return;
    // Keeping the aspect ratio can leave the pixmap smaller than the box, so it is centred by its
    // logical size. A 64 by 32 pixel image at ratio 2 measures 32 by 16 and is drawn 8 below the
    // top of a 32 by 32 box.
    const QSizeF logical = pm.deviceIndependentSize();
    const QPointF at(box.x() + (box.width() - logical.width()) / 2.0,
                     box.y() + (box.height() - logical.height()) / 2.0);
    painter->drawPixmap(at, pm);
}

int trailingGap(const TransferRowData &d)
{
    return d.look == TransferRowData::Look::finished ? 10 : 17;
}

int trailingWidth(const TransferRowData &d)
{
    // Tested first because the check box takes the place of any trailing control.
    if (d.selectMode)
        return kButton;
    switch (d.trailing) {
        case TransferRowData::Trailing::startButton:
        case TransferRowData::Trailing::stopButton:
            return kButton;
        case TransferRowData::Trailing::waitingText:
        case TransferRowData::Trailing::verifyingText:
            // Both texts get the width of one string, so the name column does not shift when one
            // replaces the other. The font must stay the one paint() has set when it draws them.
            return QFontMetrics(font(12, 400)).horizontalAdvance(QStringLiteral("校验中...")) + 2;
        case TransferRowData::Trailing::share:
            return 40;
        case TransferRowData::Trailing::none:
            return 0;
    }
    return 0;
}
}  // namespace

TransferListDelegate::TransferListDelegate(LoginState *login, QObject *parent)
    : QStyledItemDelegate(parent), m_thumbnails(new RowThumbnails(login, this))
{
    // A thumbnail that arrives later repaints the whole viewport. With a parent that is no item
    // view nothing is connected, and the picture shows at the next paint.
    if (auto *view = qobject_cast<QAbstractItemView *>(parent))
        connect(m_thumbnails, &RowThumbnails::loaded, view->viewport(), qOverload<>(&QWidget::update));
}

// Returns false when no thumbnail was drawn, which tells paint() to draw the type icon.
bool TransferListDelegate::paintThumbnail(QPainter *painter, const QRect &box, const QModelIndex &index) const
{
    // The index must come straight from a TransferListModel; behind a proxy model the cast gives
    // null and only type icons show.
    const auto *model = qobject_cast<const TransferListModel *>(index.model());
    if (!model)
        return false;
    auto *view = qobject_cast<QAbstractItemView *>(parent());
    // Runs once, at the first paint that finds a model on the view, since the delegate can be made
    // before the model is set.
    if (!m_watching && view && view->model()) {
        m_watching = true;
        m_thumbnails->watch(view);
        // Rows about to scroll in are asked for before they are painted.
        m_thumbnails->setItemSource([view = QPointer<QAbstractItemView>(view), thumbnails = m_thumbnails](int row) {
            // The view is held weakly and asked for its model on each call, so a model set later
            // is followed and a destroyed view gives a null item.
            return thumbnailItem(view ? qobject_cast<const TransferListModel *>(view->model()) : nullptr, row,
                                 thumbnails->login());
        });
    }
    return m_thumbnails->paint(painter, box, thumbnailItem(model, index.row(), m_thumbnails->login()), index.row());
}

std::shared_ptr<FileThumbnailViewModel> TransferListDelegate::thumbnailItem(const TransferListModel *model, int row,
                                                                            LoginState *login)
{
    // The rows as they are stored now: a download's status and save name change as it runs.
    QObject *entry = model ? model->itemAt(row) : nullptr;
    // Headers, footers and rows not read yet have a null entry; both casts then give null and the
    // function returns null.
    if (auto *download = qobject_cast<DownloadFileViewModel *>(entry)) {
        DownloadFile file = download->downloadFile();
        file.statusIndex = qint64(download->fileStatus());
        // The stored save name stays when the view model has none of its own.
        file.localFileSaveName = download->localFileName().value_or(file.localFileSaveName);
        return FileThumbnailViewModel::fromDownloadRow(std::move(file), login);
    }
    if (auto *upload = qobject_cast<UploadItemVModel *>(entry))
        return FileThumbnailViewModel::fromUploadRow(upload->currentRow(), login);
    return nullptr;
}

// Reads only kind, look and selectMode. The model fills in just those three for its height role,
// so a height that depends on another field would need that field set there as well.
int TransferListDelegate::heightOf(const TransferRowData &d)
{
    switch (d.kind) {
        case TransferRowData::Kind::header:
            return 46;
        case TransferRowData::Kind::footer:
            return 14;  // 13.5, rounded to whole pixels
        case TransferRowData::Kind::row:
            break;
    }
    // Only a row with a bar needs the extra height: its content is 49 high against 40 for the
    // others. Select mode hides the bar and brings the row back to 70.
    return d.look == TransferRowData::Look::inProgress && !d.selectMode ? 78 : 70;
}

QSize TransferListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(option.rect.width(), index.data(TransferListModel::kHeightRole).toInt());
}

QRect TransferListDelegate::headerButtonRect(const QRect &entry, const TransferRowData &d)
{
    if (d.kind != TransferRowData::Kind::header || d.buttonTitle.isEmpty())
        return {};
    // QRect::right() is left + width - 1, hence the + 1. In an entry 375 wide starting at 0 the
    // button covers 275 to 359, which leaves 15 free; in a header 46 high it starts 10 down.
    return QRect(entry.right() - kPad - 85 + 1, entry.top() + (entry.height() - 26) / 2, 85, 26);
}

QRect TransferListDelegate::trailingRect(const QRect &entry, const TransferRowData &d)
{
    if (d.kind != TransferRowData::Kind::row)
        return {};
    const int w = trailingWidth(d);
    if (w == 0)
        return {};
    // The share control takes the full row height, so its tap area is larger than its icon. In
    // select mode the check box wins, and the same row gets the 28 high box below.
    if (!d.selectMode && d.trailing == TransferRowData::Trailing::share)
        return QRect(entry.right() - kPad - w + 1, entry.top(), w, entry.height());
    return QRect(entry.right() - kPad - w + 1, entry.top() + (entry.height() - kButton) / 2, w, kButton);
}

void TransferListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto d = index.data(TransferListModel::kRowDataRole).value<TransferRowData>();
    const QRect r = option.rect;
    // Each way out of this function must restore the painter, because the view goes on to draw
    // other entries with it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    if (d.kind == TransferRowData::Kind::header) {
        painter->fillRect(r, Qt::white);
        painter->setFont(font(14, 500));
        painter->setPen(argb(0xFF999999));
        // Trimming 10 above and below leaves a band 26 high, the same one the button is centred
        // in.
        painter->drawText(r.adjusted(kPad, 10, -kPad, -10), Qt::AlignLeft | Qt::AlignVCenter, d.title);
        const QRect b = headerButtonRect(r, d);
        if (!b.isEmpty()) {
            QPainterPath path;
            path.addRoundedRect(b, 4, 4);
            painter->fillPath(path, QColor(0x10, 0x9D, 0xFF, 26));
            painter->setFont(font(12, 400));
            painter->setPen(argb(0xFF109DFF));
            painter->drawText(b, Qt::AlignCenter, d.buttonTitle);
        }
        painter->restore();
        return;
    }
    if (d.kind == TransferRowData::Kind::footer) {
        painter->fillRect(r, Qt::white);
        // Half a pixel high, which needs QRectF because QRect holds whole numbers only.
        painter->fillRect(QRectF(r.left() + kPad, r.top(), r.width() - 2 * kPad, 0.5), argb(0xFFEAEAEA));
        painter->restore();
        return;
    }

    painter->fillRect(r, d.selected ? argb(0xFFEBF7FE) : QColor(Qt::white));
    const QRect icon(r.left() + kPad, r.top() + (r.height() - kIcon) / 2, kIcon, kIcon);
    if (!paintThumbnail(painter, icon, index))
        drawAsset(painter, d.icon, icon);

    const QRect trailing = trailingRect(r, d);
    const int columnLeft = icon.right() + 1 + kGapAfterIcon;
    // With a 28 wide button in a row 375 wide, the control starts at 332 and the column ends at
    // 315, leaving 246 for the text.
    const int columnRight = (trailing.isEmpty() ? r.right() - kPad : trailing.left() - trailingGap(d));
    const bool withBar = d.look == TransferRowData::Look::inProgress && !d.selectMode;
    // The sums must match the steps y takes below: name 22, gap 2, bar 4, gap 4 and text 17 make
    // 49; without a bar, 22, 1 and 17 make 40. Otherwise the block is no longer centred in the
    // row.
    const int columnHeight = withBar ? 22 + 2 + 4 + 4 + 17 : 22 + 1 + 17;
    int y = r.top() + (r.height() - columnHeight) / 2;
    // A very narrow row would give a negative width.
    const int width = qMax(0, columnRight - columnLeft);

    painter->setFont(font(16, 400));
    painter->setPen(argb(0xFF222222));
    // Measured with the painter's current font, so setFont has to come first.
    const QString name = QFontMetrics(painter->font()).elidedText(d.name, Qt::ElideRight, width);
    painter->drawText(QRect(columnLeft, y, width, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
    y += 22;

    painter->setFont(font(12, 400));
    if (withBar) {
        y += 2;
        const QRectF track(columnLeft, y, width, 4);
        QPainterPath trackPath;
        trackPath.addRoundedRect(track, 2, 2);
        painter->fillPath(trackPath, argb(0xFFEEEEEE));
        // Clamped here as well, so the fill stays within its track whichever binding supplied the
        // value.
        const double ratio = std::clamp(d.progress, 0.0, 1.0);
        if (ratio > 0) {
            QRectF fill = track;
            fill.setWidth(track.width() * ratio);
            // The gradient spans the filled part and not the track, so both end colours show at
            // any progress.
            QLinearGradient gradient(fill.topLeft(), fill.topRight());
            gradient.setColorAt(0, argb(0xFF3FC7FF));
            gradient.setColorAt(1, argb(0xFF018FFF));
            QPainterPath fillPath;
            fillPath.addRoundedRect(fill, 2, 2);
            painter->fillPath(fillPath, gradient);
        }
        y += 4 + 4;
        const QRect line(columnLeft, y, width, 17);
        painter->setPen(argb(0xFFAFB3BF));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, d.progressText);
        if (d.showSpeed)
            painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, d.speedText);
    } else {
        y += 1;
        const QRect line(columnLeft, y, width, 17);
        if (d.look == TransferRowData::Look::failed) {
            painter->setPen(argb(0xFFFF0000));
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, d.failText);
        } else if (d.look == TransferRowData::Look::finished) {
            painter->setPen(argb(0xFFAFB3BF));
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, d.leftText);
            // The size follows 10 after the finish text instead of sitting at the right edge, so
            // it moves with the length of that text.
            const int advance = QFontMetrics(painter->font()).horizontalAdvance(d.leftText);
            painter->setPen(argb(0xFF8B909F));
            painter->drawText(line.adjusted(advance + 10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, d.rightText);
        } else {
            // A row still in progress comes here in select mode, with its two texts at opposite
            // ends of the line.
            painter->setPen(argb(0xFFAFB3BF));
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, d.leftText);
            if (!d.rightText.isEmpty())
                painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, d.rightText);
        }
    }

    if (!trailing.isEmpty()) {
        if (d.selectMode) {
            drawAsset(painter,
                      d.selected ? QStringLiteral("assets/images/download/download_checked.png")
                                 : QStringLiteral("assets/images/download/download_unchecked.png"),
                      trailing);
        } else {
            switch (d.trailing) {
                case TransferRowData::Trailing::startButton:
                    // The start icon comes with the row data, while the stop, share and check box
                    // icons are fixed here.
                    drawAsset(painter, d.startIcon, trailing);
                    break;
                case TransferRowData::Trailing::stopButton:
                    drawAsset(painter, QStringLiteral("assets/images/download/download_stop.png"), trailing);
                    break;
                case TransferRowData::Trailing::waitingText:
                case TransferRowData::Trailing::verifyingText:
                    painter->setPen(argb(0xFFAFB3BF));
                    painter->drawText(trailing, Qt::AlignRight | Qt::AlignVCenter,
                                      d.trailing == TransferRowData::Trailing::waitingText
                                          ? QStringLiteral("等待中...")
                                          : QStringLiteral("校验中..."));
                    break;
                case TransferRowData::Trailing::share:
                    // Trimming 8 from each side draws the icon 24 wide inside the 40 wide tap
                    // area.
                    drawAsset(painter, QStringLiteral("assets/images/download/icon_share.png"),
                              trailing.adjusted(8, 0, -8, 0));
                    break;
                case TransferRowData::Trailing::none:
                    break;
            }
        }
    }
    painter->restore();
}
