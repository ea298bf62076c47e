/*
 * Draws each notice row by hand from the controller's data. The painter looks the notice up by row
 * number and does not read the model index's data. For the cover it asks coverSource() for an
 * address, which also starts the download, and then draws whatever image HomeImageLoader holds for
 * that address and size. A picture that is still loading leaves the white square, so the row shows
 * it only when painted again later.
 */
#include "home/internal/page/system_notice_item_delegate.h"

#include "home/internal/widget/home_image_loader.h"
#include <home_data/controller/system_notice_controller.h>

#include <login/repository/area_lbs_manager.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QPainter>
#include <QPainterPath>

namespace {
const QString kRowArrow = QStringLiteral("assets/images/new_home/ic_arrow_right.png");

// A missing config, a missing avatar and an empty avatar all come back as none, so the caller
// never requests an empty address.
std::optional<QString> areaAvatar()
{
    const auto &config = AreaLbsManager::instance().config;
    if (!config || !config->avatar || config->avatar->isEmpty())
        return std::nullopt;
    return config->avatar;
}

// The text is measured with the same font that draws it, so the cut falls exactly at the width of
// the box.
void drawLine(QPainter *p, const QRect &box, const QFont &font, const QColor &color, const QString &text)
{
    p->setFont(font);
    p->setPen(color);
    p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}
}  // namespace

SystemNoticeItemDelegate::SystemNoticeItemDelegate(SystemNoticeController *controller, QObject *parent)
    : QStyledItemDelegate(parent), m_controller(controller)
{
}

QSize SystemNoticeItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is fixed, so a row without a message or time is as high as a full one.
    return QSize(option.rect.width(), 88_h);
}

std::optional<QString> SystemNoticeItemDelegate::coverSource(const std::optional<QString> &cover, QSize pixelSize)
{
    HomeImageLoader &loader = HomeImageLoader::instance();
    QStringList candidates;
    if (cover && !cover->isEmpty())
        candidates << *cover;
    if (const auto avatar = areaAvatar())
        candidates << *avatar;
    // The order is the priority: the avatar is requested only once the notice's own cover has
    // failed. An address still loading already wins. With a failed cover and a loading avatar the
    // avatar is returned; with both failed the result is none.
    for (const QString &url : candidates) {
        loader.request(url, pixelSize);
        if (loader.status(url, pixelSize) != HomeImageLoader::Status::failed)
            return url;
    }
    return std::nullopt;
}

void SystemNoticeItemDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The controller is held weakly and may be gone, and the lookup may find nothing; in both
    // cases the row stays unpainted.
    const std::optional<SystemNoticeEntity> notice = m_controller ? m_controller->at(index.row()) : std::nullopt;
    if (!notice)
        return;
    const bool last = m_controller && index.row() == m_controller->count() - 1;
    const QRect row = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->fillRect(row, Qt::white);
    if (!last) {
        QPen pen(QColor(0, 0, 0, 20), 0.4);
        p->setPen(pen);
        // QRect::bottom() is the last pixel inside the row, so the line stays within it. For a row
        // from 0 to 87 it runs at 87.8, and with the 0.4 pen it covers 87.6 to 88.
        p->drawLine(QPointF(row.left(), row.bottom() + 0.8), QPointF(row.right() + 1, row.bottom() + 0.8));
    }
    const QRect inner = row.adjusted(15_w, 0, -10_w, 0);
    const int rowHeight = 68_h;
    const QRect content(inner.left(), inner.center().y() - rowHeight / 2, inner.width(), rowHeight);

    // The cover sits at the top of the row, its corners rounded.
    const int coverSize = 50_w;
    const QRect coverRect(content.left(), content.top(), coverSize, coverSize);
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The loader is asked for device pixels: a cover of 50 on a screen with ratio 2 requests 100 x
    // 100. The same size must go to coverSource() and image().
    const QSize pixels = coverRect.size() * ratio;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(coverRect), 5_r, 5_r);
    // The inner save keeps the rounded clip to the cover; without its restore the arrow and texts
    // would be clipped away.
    p->save();
    p->setClipPath(clip);
    p->fillRect(coverRect, Qt::white);
    if (const auto source = coverSource(notice->cover, pixels)) {
        const QImage image = HomeImageLoader::instance().image(*source, pixels);
        if (!image.isNull()) {
            // The whole picture is fitted, not cropped: 200 x 100 in a cover of 50 becomes 50 x
            // 25, with white above and below.
            const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(coverRect.size()), Qt::KeepAspectRatio);
            p->drawImage(QRectF(QPointF(coverRect.center()) + QPointF(0.5, 0.5) -
                                    QPointF(fitted.width() / 2, fitted.height() / 2),
                                fitted),
                         image);
        }
    }
    p->restore();

    // The arrow at the right end, centred.
    const int arrowWidth = 15_w;
    const QRect arrowRect(content.right() - arrowWidth + 1, content.center().y() - arrowWidth / 2, arrowWidth,
                          arrowWidth);
    p->drawPixmap(arrowRect, PackageAssetImage(kRowArrow).pixmap(arrowRect.size(), Qt::KeepAspectRatio, ratio));

    // The texts, centred as a column.
    const int textLeft = coverRect.right() + 1 + 10_w;
    // On a narrow row the texts give way, so they end before the arrow.
    const int textWidth = std::min(260_w, arrowRect.left() - textLeft);
    const QFont titleFont = WidgetStyle::makeFont(14_sp);
    const QFont smallFont = WidgetStyle::makeFont(12_sp);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int smallHeight = QFontMetrics(smallFont).height();
    QStringList smalls;
    if (notice->message && !notice->message->isEmpty())
        smalls << *notice->message;
    if (const auto created = notice->createdFormat(); created && !created->isEmpty())
        smalls << QStringLiteral("创建于") + *created;
    // Only the lines present count, which keeps the column centred. With a title of 20, two small
    // lines of 17 and gaps of 3, the total is 20 + 2 * 20 = 60.
    const int total = titleHeight + int(smalls.size()) * (3_h + smallHeight);
    int y = content.center().y() - total / 2 + 1;
    drawLine(p, QRect(textLeft, y, textWidth, titleHeight), titleFont, WidgetStyle::argb(0xFF222222),
             notice->title.value_or(QString()));
    y += titleHeight;
    for (const QString &text : smalls) {
        y += 3_h;
        drawLine(p, QRect(textLeft, y, textWidth, smallHeight), smallFont, WidgetStyle::argb(0xFF999999), text);
        y += smallHeight;
    }
    p->restore();
}
