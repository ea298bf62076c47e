/*
 * Shows the entry screen of photo colouring and leads on to the photo picker. The constructor
 * builds the whole page once: the app bar, a line of text, two self-painted example tiles inside a
 * box that masks its corners, and the button. The page carries one piece of state, the user, and
 * hands it to the picker when the button is clicked.
 */
#include "picture/ai_shade/ai_shade_intro_page.h"

#include "picture/internal/ai_shade/ai_shade_photo_list_page.h"

#include <widget/appbar/common_text_app_bar.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One half of the example: the picture covering the tile and its label near the bottom edge.
class AIShadeExampleTile : public QWidget
{
public:
    AIShadeExampleTile(QString asset, QString label, bool after, QWidget *parent)
        : QWidget(parent), m_image(std::move(asset)), m_label(std::move(label)), m_after(after)
    {
        setFixedHeight(260_h);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Expanding keeps the proportions and covers the tile, so the picture may come out larger
        // than the tile. The offset is then negative and the widget's edges cut the overflow
        // evenly: a picture 200 wide on a tile 172 wide is drawn at x = -14 and loses 14 on each
        // side.
        const QPixmap picture = m_image.pixmap(size(), Qt::KeepAspectRatioByExpanding, devicePixelRatioF());
        const QSizeF shown = picture.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), picture);
        // Measured from the bottom edge: with the 260 high tile at scale 1 the label spans y = 234
        // to 252, leaving 8 below it.
        const QRectF badge((width() - 40_w) / 2.0, height() - 8_h - 18_h, 40_w, 18_h);
        QPainterPath path;
        path.addRoundedRect(badge, 11_r, 11_r);
        if (m_after) {
            QLinearGradient gradient(badge.topLeft(), badge.topRight());
            gradient.setColorAt(0, WidgetStyle::argb(0xFF95D98A));
            gradient.setColorAt(1, WidgetStyle::argb(0xFF109DFF));
            p.fillPath(path, gradient);
        } else {
            p.fillPath(path, WidgetStyle::argb(0xFFAEABAC));
        }
        p.setFont(WidgetStyle::TextStyle{10, 500}.font());
        p.setPen(m_after ? QColor(Qt::white) : WidgetStyle::argb(0xFF333333));
        p.drawText(badge, Qt::AlignCenter, m_label);
    }

private:
    PackageAssetImage m_image;
    QString m_label;
    bool m_after;
};

// Clips its children to rounded corners.
class AIShadeRoundedBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        QPainterPath path;
        path.addRoundedRect(rect(), 6_r, 6_r);
        // The mask is what cuts the tiles, since child widgets paint over whatever their parent
        // draws. It is in widget coordinates and has to be rebuilt on each resize, or a grown box
        // would stay cut to its old size.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

}  // namespace

AIShadeIntroPage::AIShadeIntroPage(LoginState *login, QWidget *parent) : QWidget(parent), m_login(login)
{
    setObjectName(QStringLiteral("aiShadeIntroPage"));
    // Without this attribute a QWidget subclass does not paint a style sheet background. The rule
    // names the object, so the child widgets do not take on the white.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#aiShadeIntroPage{background:white;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("照片着色"), {}, this));

    auto *body = new QVBoxLayout();
    body->setContentsMargins(15_w, 0, 15_w, 0);
    body->setSpacing(0);
    auto *line = new QLabel(QStringLiteral("选择一张照片，可以自动进行处理"), this);
    line->setObjectName(QStringLiteral("aiShadeIntroText"));
    line->setFixedHeight(40_h);
    WidgetStyle::TextStyle{14, 400, 0xFF999999}.apply(line);
    body->addWidget(line);

    auto *example = new AIShadeRoundedBox(this);
    example->setObjectName(QStringLiteral("aiShadeExample"));
    auto *tiles = new QHBoxLayout(example);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    tiles->addWidget(new AIShadeExampleTile(QStringLiteral("assets/images/file/ic_ai_shade_example_before.png"),
                                            QStringLiteral("原图"), false, example));
    tiles->addWidget(new AIShadeExampleTile(QStringLiteral("assets/images/file/ic_ai_shade_example_after.png"),
                                            QStringLiteral("效果"), true, example));
    body->addWidget(example);
    body->addSpacing(20_h);

    auto *choose = new QPushButton(QStringLiteral("选择照片"), this);
    choose->setObjectName(QStringLiteral("aiShadeChoosePhoto"));
    choose->setFixedSize(315_w, 48_h);
    choose->setCursor(Qt::PointingHandCursor);
    choose->setFont(WidgetStyle::TextStyle{16, 500}.font());
    choose->setStyleSheet(
        QStringLiteral("QPushButton{background:#109DFF;color:white;border:none;border-radius:%1px;}").arg(10_r));
    // The navigator is looked up at the click because the page has no place under one while it is
    // being constructed; without one the click does nothing. m_login.data() is null if the user
    // object has gone by then.
    connect(choose, &QPushButton::clicked, this, [this] {
        if (kit::Navigator *navigator = kit::Navigator::of(this))
            navigator->push(AIShadePhotoListPage::wrapped(m_login.data()), QStringLiteral("/aiShade/photoList"));
    });
    body->addWidget(choose, 0, Qt::AlignHCenter);
    body->addStretch(1);
    column->addLayout(body, 1);
}
