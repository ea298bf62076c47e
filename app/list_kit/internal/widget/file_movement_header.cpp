/*
 * Shows the progress or outcome of a background file move as a bar with a text over it. Each
 * signal from the notifier leads to follow(), which reads the whole state afresh, hides the widget
 * at status 0, and otherwise sets the height and replaces the bar if the counts or status differ.
 * Resizing only places the existing bar again.
 */
#include "list_kit/internal/widget/file_movement_header.h"

#include "list_kit/file_movement.h"

#include <vmodel/file_movement_notifier.h>

#include <widget/package_asset_image.h>
#include <widget/page/header_progress_indicator.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace {

QString iconOf(int status)
{
    switch (status) {
        case 2:
            return QStringLiteral("assets/images/file/ic_file_movement_success.png");
        case 3:
            return QStringLiteral("assets/images/file/ic_file_movement_failure.png");
        case 4:
            return QStringLiteral("assets/images/file/ic_file_movement_partial_success.png");
        // Other statuses get an empty path, which makes buildText() leave out both the icon and
        // its gap.
        default:
            return {};
    }
}

// Returns null when there is nothing to say. Otherwise the box comes without a parent, so the
// caller must take it over; the labels belong to the box through its layout.
QWidget *buildText(int status, const QString &text)
{
    if (status == 0 || text.isEmpty())
        return nullptr;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("fileMovementText"));
    // Over the bar: a list's white background sheet must not reach these labels.
    box->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString icon = iconOf(status);
    if (!icon.isEmpty()) {
        auto *image = new QLabel;
        image->setFixedSize(18_w, 18_w);
        image->setPixmap(PackageAssetImage(icon).pixmap(QSize(18_w, 18_w)));
        row->addWidget(image, 0, Qt::AlignBottom);
        row->addSpacing(5_h);
    }
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("fileMovementLabel"));
    WidgetStyle::TextStyle{14, 400, 0xFFFFFFFF}.apply(label);
    row->addWidget(label, 0, Qt::AlignVCenter);
    return box;
}

}  // namespace

FileMovementHeader::FileMovementHeader(FileMovementNotifier *notifier, QWidget *parent)
    : QWidget(parent), m_notifier(notifier)
{
    setObjectName(QStringLiteral("fileMovementHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_notifier) {
        connect(m_notifier, &FileMovementNotifier::changed, this, &FileMovementHeader::follow);
        // The notifier ends with its session: a result still shown goes with it.
        connect(m_notifier, &QObject::destroyed, this, &FileMovementHeader::follow);
    }
    follow();
}

void FileMovementHeader::follow()
{
    // Qt clears a QPointer before destroyed is emitted, so the call made by that signal reads
    // status 0 and hides the header.
    const int status = m_notifier ? m_notifier->status() : 0;
    setVisible(status != 0);
    if (status == 0)
        return;
    // Set ahead of the comparison below, because the height can change while the counts stay the
    // same.
    setFixedHeight(int(std::lround(m_notifier->movementHeight())));
    const QList<int> shown{status, m_notifier->current(), m_notifier->total(), m_notifier->successCount()};
    // Going from {1, 3, 10, 3} to {1, 4, 10, 4} builds a new bar, while a repeated {1, 4, 10, 4}
    // keeps it. Text, colour and progress are read only on a rebuild.
    if (shown == m_shown && m_indicator)
        return;
    m_shown = shown;
    delete m_indicator;
    const int full = int(std::lround(kStickyHeaderH()));
    const QString text = m_notifier->headerText();
    m_indicator = new HeaderProgressIndicator(QColor::fromRgba(m_notifier->headerColor()), m_notifier->progressValue(),
                                              QSize(0, full), QSize(QWIDGETSIZE_MAX, full),
                                              [status, text] { return buildText(status, text); });
    m_indicator->setParent(this);
    placeIndicator();
    // Qt does not show a child added to an already visible parent by itself.
    m_indicator->show();
}

void FileMovementHeader::resizeEvent(QResizeEvent *)
{
    placeIndicator();
}

void FileMovementHeader::placeIndicator()
{
    // Full height at the top: while the header collapses the box clips the bar from below.
    if (m_indicator)
        m_indicator->setGeometry(0, 0, width(), m_indicator->minimumHeight());
}

QWidget *buildFileMovementHeader(FileMovementNotifier *notifier)
{
    return new FileMovementHeader(notifier);
}
