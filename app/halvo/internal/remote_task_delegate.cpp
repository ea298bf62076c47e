/*
 * Draws the copy-task list, whose model mixes section headers, dividers and tasks in one run of
 * rows. The height and the drawing both depend on the entry's kind and have to agree, since a
 * header is placed from the bottom of its row. A task shows icon and name, then a second line that
 * depends on whether it is unfinished, failed or done.
 */
#include "halvo/internal/remote_task_delegate.h"

#include <halvo_data/controller/remote_task_rows.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
constexpr quint32 kTaskHeaderColor = 0xFF999999;
constexpr quint32 kTaskSecondary = 0xFF8B909F;
constexpr quint32 kTaskTime = 0xFFAFB3BF;
constexpr quint32 kTaskFailed = 0xFFF44336;
}  // namespace

QSize RemoteTaskDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view's model has to be a RemoteTaskRows itself. With another one, such as a proxy in
    // between, the cast gives null, and rows get height 0 and no drawing.
    const auto *rows = qobject_cast<const RemoteTaskRows *>(index.model());
    const RemoteTaskRows::Entry *entry = rows ? rows->entryAt(index.row()) : nullptr;
    if (!entry)
        return {option.rect.width(), 0};
    switch (entry->kind) {
        case RemoteTaskRows::Kind::header:
            // The first header carries the list's 25 high spacer above it.
            return {option.rect.width(), index.row() == 0 ? 51_h : 26_h};
        case RemoteTaskRows::Kind::divider:
            return {option.rect.width(), 16_h};
        case RemoteTaskRows::Kind::row:
            break;
    }
    return {option.rect.width(), fileLayoutSizes().kListTileHeight};
}

void RemoteTaskDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using namespace WidgetStyle;
    const auto *rows = qobject_cast<const RemoteTaskRows *>(index.model());
    const RemoteTaskRows::Entry *entry = rows ? rows->entryAt(index.row()) : nullptr;
    if (!entry)
        return;
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(r, Qt::white);
    if (entry->kind == RemoteTaskRows::Kind::header) {
        // Placed from the bottom, so the first header's extra height stays blank above it: 51 - 26
        // = 25. The other headers fill their row exactly.
        const QRect box(r.left() + 15_w, r.bottom() + 1 - 26_h, r.width() - 30_w, 26_h);
        const QFont font = makeFont(14_sp);
        painter->setFont(font);
        painter->setPen(argb(kTaskHeaderColor));
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(entry->title, Qt::ElideRight, box.width()));
        // Each early return after save needs its own restore, or the changed font and pen would
        // carry over to the next row.
        painter->restore();
        return;
    }
    if (entry->kind == RemoteTaskRows::Kind::divider) {
        // The rule starts at the text margin and runs to the right edge. At least one pixel is
        // drawn, so a small screen scale cannot make it vanish.
        painter->fillRect(QRect(r.left() + 15_w, r.top() + 4_h, r.width() - 15_w, std::max(1, int(1_h))),
                          argb(Palette::kRule));
        painter->restore();
        return;
    }
    const RemoteTask &task = entry->task;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect icon(r.left() + 15_w, r.center().y() - 16_w, 32_w, 32_w);
    // A task of no known type takes the type of an empty name, and a picture that fails to load is
    // replaced by the unknown icon below.
    const FileType type = task.fileType().value_or(FileTypes::getFileType(QString()));
    QPixmap pm = PackageAssetImage(FileTypes::getAssetImage(type)).pixmap(icon.size(), Qt::KeepAspectRatio, ratio);
    if (pm.isNull())
        pm = PackageAssetImage(QStringLiteral("assets/images/types/ic_unknown.png"))
                 .pixmap(icon.size(), Qt::KeepAspectRatio, ratio);
    if (!pm.isNull())
        painter->drawPixmap(icon, pm);

    const QFont nameFont = makeFont(16_sp);
    const QFont small = makeFont(12_sp);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics smallMetrics(small);
    const bool finished = task.isFinished();
    // Only unfinished tasks have a state label at the right, so only they give up room for it.
    const int trail = finished ? 0 : 68_w;
    const int left = icon.right() + 1 + 16_w;
    const int right = r.right() + 1 - 15_w - trail;
    // On an unscaled row 375 wide, left is 63. An unfinished task has right = 375 - 15 - 68 = 292
    // and 229 for the name; a finished one has right = 360, and its 297 are capped to 260.
    const int width = std::min<int>(260_w, std::max(0, right - left));
    // Two lines are always counted, even when the size is unknown and the second stays blank, so
    // names sit at the same height in each task row.
    const int block = nameMetrics.height() + 4_h + smallMetrics.height();
    const int top = r.top() + (r.height() - block) / 2;
    painter->setFont(nameFont);
    painter->setPen(argb(Palette::kText));
    painter->drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(task.fileName.value_or(QString()), Qt::ElideRight, width));
    const int lineTop = top + nameMetrics.height() + 4_h;
    painter->setFont(small);
    const QString size = task.formatSize().value_or(QString());
    if (!finished) {
        painter->setPen(argb(kTaskSecondary));
        painter->drawText(QRect(left, lineTop, width, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, size);
        // Any unfinished state other than executing is shown as waiting.
        const QString label =
            task.state == RemoteTaskStatus::executing ? QStringLiteral("正在转存") : QStringLiteral("等待中");
        // The label is centred on the whole row, not on a text line, and ends at the 15 margin.
        painter->drawText(QRect(r.right() + 1 - trail, r.top(), trail - 15_w, r.height()),
                          Qt::AlignRight | Qt::AlignVCenter, label);
    } else if (task.state == RemoteTaskStatus::fail) {
        painter->setPen(argb(kTaskFailed));
        // The second line of a finished task runs to the right margin and is not held to the
        // name's 260.
        painter->drawText(QRect(left, lineTop, right - left, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("转存失败"));
    } else {
        // Time and size share this one rectangle, aligned to opposite ends. A missing time leaves
        // its caption alone, a missing size leaves the right end blank.
        const QRect line(left, lineTop, right - left, smallMetrics.height());
        painter->setPen(argb(kTaskTime));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("转存时间：") + task.simpleUpdated().value_or(QString()));
        painter->setPen(argb(kTaskSecondary));
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, size);
    }
    painter->restore();
}
