/*
 * Paints a two-state consent mark and flips it on a left click. The one piece of state is
 * m_checkboxSelected: paintEvent() picks the picture from it, and both setChecked() and a click
 * change it and ask for a repaint. Just the click emits toggled(), so a parent can push a value in
 * without hearing it back.
 */
#include "auth/page/check_box_widget.h"

#include <widget/package_asset_image.h>

#include <kit/screen_util.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CheckBoxWidget::CheckBoxWidget(bool isChecked, QWidget *parent) : QWidget(parent), m_checkboxSelected(isChecked)
{
    setObjectName(QStringLiteral("consentCheckBox"));
    setFixedSize(25_w, 25_w);
    setCursor(Qt::PointingHandCursor);
}

void CheckBoxWidget::setChecked(bool checked)
{
    // An unchanged value costs no repaint.
    if (checked == m_checkboxSelected)
        return;
    m_checkboxSelected = checked;
    update();
}

void CheckBoxWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the 1 wide ring inside the mark: with 12_w at 12 the box runs
    // from 0.5 to 11.5.
    const QRectF box(0.5, 0.5, 12_w - 1, 12_w - 1);
    const QPixmap asset = PackageAssetImage(m_checkboxSelected ? QStringLiteral("assets/images/agree_privacy_normal.png")
                                                               : QStringLiteral("assets/images/unagree_privacy_normal.png"))
                              .pixmap(box.size().toSize());
    if (!asset.isNull()) {
        p.drawPixmap(box.topLeft(), asset);
        return;
    }
    // Drawn here until the asset files exist: a blue disc with a tick, or a grey ring.
    if (m_checkboxSelected) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x01, 0x8F, 0xFF));
        p.drawEllipse(box);
        // A ninth of the box, but at least 1.2: a box 11 wide gives about 1.22, one 9 wide would
        // give 1 and is raised to 1.2.
        QPen tick(Qt::white, std::max(1.2, box.width() / 9));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        QPainterPath path;
        // The tick's points are fractions of the box, so it scales with the mark.
        path.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
        path.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
        path.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.36);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    } else {
        p.setPen(QPen(QColor(0xBB, 0xBB, 0xBB), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }
}

void CheckBoxWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The new value is stored before the signal, so a slot that calls isChecked() already sees it.
    m_checkboxSelected = !m_checkboxSelected;
    update();
    emit toggled(m_checkboxSelected);
}
