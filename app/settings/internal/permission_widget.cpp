/*
 * Shows one permission as a row whose subtitle colour follows its status, with a link to the app's
 * system settings at the end. The status is read once in the constructor; a tap on the row lays an
 * explanation over the window and starts a request in m_work, whose answer goes through
 * setStatus() to the colour and the statusChanged signal. The explanation is a child of the window
 * rather than of the row, so the row keeps track of it in m_detail and removes it when it is
 * destroyed itself.
 */
#include "settings/internal/permission_widget.h"

#include "settings/internal/setting_item.h"

#include <widget/module_window.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <kit/screen_util.h>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {
// #666666 at alpha 180: the icon tint and the detail sheet's backdrop.
constexpr quint32 kPermissionGrey = 0xB4666666;

// Takes taps for the settings link and lets none through to the row.
class PermissionTapArea : public QWidget
{
public:
    PermissionTapArea(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {}

protected:
    // An unaccepted event would go on to the row, whose release handler starts a permission
    // request.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // Letting go outside the area cancels the tap.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// The translucent explanation layer; a tap anywhere removes it.
class DetailLayer : public QWidget
{
public:
    explicit DetailLayer(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("permissionDetail"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#permissionDetail{background:%1;}").arg(css(kPermissionGrey)));
        // No layout manages this layer, so it takes the window's rectangle itself, once, when it
        // is made.
        setGeometry(window->rect());
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 50_h, 0, 0);
        auto *card = new QLabel(QStringLiteral("使用文件（照片）上传功能，需要您授权同意获取读写手机存储权限"), this);
        card->setObjectName(QStringLiteral("permissionDetailText"));
        card->setWordWrap(true);
        card->setContentsMargins(10, 15, 10, 15);
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("background:white;border-radius:4px;color:%1;").arg(css(Palette::kText)));
        card->setFont(makeFont(14));
        // A wrapped label under an alignment gets its one-line hint as height: give it its
        // width and the height that width needs, so no line is cut.
        const int cardWidth = window->width() - 20;
        // Leaves 10 on each side: a window 375 wide gives a card of 355.
        card->setFixedWidth(cardWidth);
        card->setFixedHeight(card->heightForWidth(cardWidth));
        column->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
        column->addStretch(1);
    }

protected:
    // hide() clears the screen at once; the deletion waits for the event loop because the layer is
    // still inside its own event handler.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        hide();
        deleteLater();
    }
};
}  // namespace

PermissionWidget::PermissionWidget(PermissionItemVModel item, QWidget *parent)
    : QWidget(parent), m_item(std::move(item))
{
    setObjectName(QStringLiteral("permissionRow"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#permissionRow{background:white;}"));
    setMinimumHeight(64_h);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16_w, 8_h, 0, 8_h);
    row->setSpacing(16_w);

    auto *icon = new QLabel(this);
    icon->setFixedWidth(30_w);
    icon->setAlignment(Qt::AlignCenter);
    QPixmap pixmap =
        PackageAssetImage(QStringLiteral("assets/images/file/ic_permission_storage.png")).pixmap(QSize(24, 24));
    // A painter cannot work on a null pixmap, so an image that did not load leaves the icon empty.
    if (!pixmap.isNull()) {
        QPainter tint(&pixmap);
        // SourceIn replaces the icon's colours but multiplies the fill's alpha by each pixel's
        // own, which keeps the shape: an opaque pixel ends at 180, a half-transparent one at about
        // 90, a clear one stays clear.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), argb(kPermissionGrey));
    }
    icon->setPixmap(pixmap);
    row->addWidget(icon);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(m_item.title, this);
    title->setObjectName(QStringLiteral("permissionTitle"));
    Type::kListTitle.apply(title);
    texts->addWidget(title);
    m_subtitle = new QLabel(m_item.subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("permissionSubtitle"));
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    // The plain label inside ignores mouse events, so a tap on its text arrives at this area.
    m_settings = new PermissionTapArea([] { platform::PermissionService::instance().openAppSettings(); }, this);
    m_settings->setObjectName(QStringLiteral("permissionSettings"));
    m_settings->setFixedWidth(70_w);
    auto *trailing = new QHBoxLayout(m_settings);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(0);
    auto *go = new QLabel(QStringLiteral("去设置"), m_settings);
    go->setFont(makeFont(16_sp));
    go->setStyleSheet(QStringLiteral("color:%1;").arg(css(0xFF666666)));
    trailing->addWidget(go);
    trailing->addWidget(settingChevron(m_settings));
    trailing->addStretch(1);
    row->addWidget(m_settings);

    // Nobody can have connected to the row yet, so the statusChanged sent by this first call
    // reaches no listener.
    setStatus(platform::PermissionService::instance().status(m_item.permission));
}

PermissionWidget::~PermissionWidget()
{
    // The window owns the layer, so without this an open explanation would stay on screen after
    // its row has gone.
    if (m_detail)
        delete m_detail.data();
}

// Both the first reading and the answer to a request end here, which keeps m_status, the colour
// and the signal in step. The subtitle's wording does not change with the status.
void PermissionWidget::setStatus(platform::PermissionStatus status)
{
    m_status = status;
    const quint32 color = PermissionItemVModel::colorOf(PermissionItemVModel::toneOf(status));
    Type::kListSubtitle.withColor(color).apply(m_subtitle);
    m_subtitle->setProperty("tone", int(PermissionItemVModel::toneOf(status)));
    emit statusChanged(status);
}

void PermissionWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!rect().contains(event->position().toPoint()))
        return;
    // The explanation goes up first, so it is there while the permission is asked for; the answer
    // does not remove it, a tap on it does.
    showDetail();
    m_work.start(requestPermission());
}

void PermissionWidget::showDetail()
{
    QWidget *window = ModuleWindow::get();
    if (!window)
        window = this->window();
    // An earlier layer goes first, so a repeated tap never stacks two.
    if (m_detail)
        delete m_detail.data();
    m_detail = new DetailLayer(window);
    m_detail->show();
    m_detail->raise();
}

QCoro::Task<void> PermissionWidget::requestPermission()
{
    QPointer<PermissionWidget> self(this);
    const platform::Permission permission = m_item.permission;
    const platform::PermissionStatus status = co_await platform::PermissionService::instance().request(permission);
    qDebug() << "permission status:" << int(status);
    // The row can be destroyed while the request is open; the answer is then logged but not shown.
    if (!self)
        co_return;
    setStatus(status);
}
