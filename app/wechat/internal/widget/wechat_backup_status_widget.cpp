/*
 * Shows a picture, text lines and sometimes a retry button for the model's current status. The
 * constructor and the model's changed signal both lead to rebuild, which swaps the panel when the
 * status differs from the one last shown. The panel builders take their texts from the model or
 * use fixed ones, and pass them with a picture to panel, which does the common layout. Progress
 * text takes a separate path, from progressChanged straight to its label.
 */
#include "wechat/internal/widget/wechat_backup_status_widget.h"

#include "wechat/internal/widget/wechat_backup_retry_widget.h"

#include <kit/screen_util.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace WidgetStyle;

namespace {

const QString kWechatImages = QStringLiteral("assets/images/wechat_backup/");

enum class WechatLineKind { hint, title, second };

// The label is returned without a parent; the layout in panel adopts it. A fixed height per kind
// makes the panel's height independent of the text.
QLabel *wechatLine(const QString &text, WechatLineKind kind, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    switch (kind) {
        case WechatLineKind::hint:
            label->setFixedHeight(17_w);
            label->setFont(makeFont(12_sp));
            label->setStyleSheet(QStringLiteral("color:#8B909F;"));
            break;
        case WechatLineKind::title:
            label->setFixedHeight(20_w);
            label->setFont(makeFont(14_sp));
            label->setStyleSheet(QStringLiteral("color:#222222;"));
            break;
        case WechatLineKind::second:
            label->setFixedHeight(15_w);
            label->setFont(makeFont(12_sp));
            label->setStyleSheet(QStringLiteral("color:#8B909F;"));
            break;
    }
    return label;
}

// The in-progress icon, turning while it is on screen.
class WechatSpinner : public QWidget
{
public:
    explicit WechatSpinner(QWidget *parent) : QWidget(parent)
    {
        m_image = PackageAssetImage(kWechatImages + QStringLiteral("ic_wechat_backup_loading.png"))
                      .pixmap(QSize(50_w, 50_w), Qt::IgnoreAspectRatio);
        m_timer.setInterval(80);
        // Twelve steps of 30 degrees make a turn, so at 80 ms a step one turn takes 960 ms. The
        // modulo keeps the angle between 0 and 330.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs between the show and hide events, so a hidden spinner asks for no repaints.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The origin moves to the centre first, so the rotation turns the image about its middle;
        // the target rect then starts at minus half the size.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_angle);
        painter.drawPixmap(QRectF(-width() / 2.0, -height() / 2.0, width(), height()), m_image, m_image.rect());
    }

private:
    QPixmap m_image;
    QTimer m_timer;
    int m_angle = 0;
};

}  // namespace

WechatBackupStatusWidget::WechatBackupStatusWidget(WechatBackupViewModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("wechatBackupStatus"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(model, &WechatBackupViewModel::changed, this, &WechatBackupStatusWidget::rebuild);
    rebuild();
}

void WechatBackupStatusWidget::rebuild()
{
    if (!m_model)
        return;
    const WechatBackupViewModelStatus status = m_model->status();
    // m_shown is empty at first, so the first call gets through. While the status stays the same
    // the panel stays too, with the finish time or ratio it read when it was built.
    if (m_shown == status)
        return;
    m_shown = status;
    // Deleted later, not at once: a tap on the old panel's retry button may be what led here
    // through the model, and its handler must still return.
    if (m_panel)
        m_panel->deleteLater();
    // A new status value needs a case here; without one m_panel would still point to the old
    // panel, already due for deletion, when it is added to the layout below.
    switch (status) {
        case WechatBackupViewModelStatus::undefined:
        case WechatBackupViewModelStatus::switchOff:
            m_panel = switchOffWidget();
            break;
        case WechatBackupViewModelStatus::inProgress:
            m_panel = inProgressWidget();
            break;
        case WechatBackupViewModelStatus::allSuccess:
            m_panel = allSuccessWidget();
            break;
        case WechatBackupViewModelStatus::allFailed:
            m_panel = allFailedWidget();
            break;
        case WechatBackupViewModelStatus::partSuccess:
            m_panel = partSuccessWidget();
            break;
        case WechatBackupViewModelStatus::suspend:
            m_panel = suspendWidget();
            break;
    }
    m_layout->addWidget(m_panel);
}

QWidget *WechatBackupStatusWidget::picture(const QString &asset)
{
    auto *label = new QLabel;
    label->setFixedSize(190_w, 132_w);
    label->setPixmap(PackageAssetImage(kWechatImages + asset).pixmap(QSize(190_w, 132_w), Qt::IgnoreAspectRatio));
    return label;
}

// When spinning is true the icon name is not used. With the _w values unscaled, the box is at x =
// (190 - 50) / 2 = 70 and y = (132 - 68) / 2 + 18 = 50, against 41 for plain centring. The
// background label has no layout, so the child is placed by setGeometry.
QWidget *WechatBackupStatusWidget::stackedPicture(const QString &icon, bool spinning)
{
    QWidget *stack = picture(QStringLiteral("ic_wechat_backup_green_bg.png"));
    // The icon sits 9w below the background's centre: a 50w box under an 18w inset, centred.
    const QRect box((190_w - 50_w) / 2, (132_w - 68_w) / 2 + 18_w, 50_w, 50_w);
    if (spinning) {
        auto *spinner = new WechatSpinner(stack);
        spinner->setObjectName(QStringLiteral("wechatBackupSpinner"));
        spinner->setGeometry(box);
    } else {
        auto *label = new QLabel(stack);
        label->setGeometry(box);
        label->setPixmap(PackageAssetImage(kWechatImages + icon).pixmap(box.size(), Qt::IgnoreAspectRatio));
    }
    return stack;
}

// The image and lines come in and are taken over by box through its layout. Unscaled, a one-line
// panel is 50 + 132 + 10 + 17 + 70 = 279 high, and the failure panel with its button 50 + 132 + 10
// + 20 + 15 + 20 + 28 + 40 = 315.
QWidget *WechatBackupStatusWidget::panel(QWidget *image, const QList<QWidget *> &lines, int bottom, bool retry)
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("wechatBackupPanel"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#wechatBackupPanel{background:#FFFFFF;}"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 50_w, 0, bottom);
    column->setSpacing(0);
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(10_w);
    for (QWidget *line : lines) column->addWidget(line);
    if (retry) {
        column->addSpacing(20_w);
        // The button holds its own weak pointer to the model, so a tap after the model's end does
        // nothing.
        QPointer<WechatBackupViewModel> model = m_model;
        column->addWidget(new WechatBackupRetryWidget(
                              [model] {
                                  if (model)
                                      model->retry();
                              },
                              box),
                          0, Qt::AlignHCenter);
    }
    return box;
}

QWidget *WechatBackupStatusWidget::switchOffWidget()
{
    return panel(picture(QStringLiteral("ic_wechat_backup_off.png")),
                 {wechatLine(QStringLiteral("开启后自动备份微信本地文件"), WechatLineKind::hint,
                             QStringLiteral("wechatBackupHint"))},
                 70_w, false);
}

QWidget *WechatBackupStatusWidget::inProgressWidget()
{
    QLabel *line = wechatLine(QStringLiteral("文件备份中") + m_model->currentProgress(), WechatLineKind::hint,
                              QStringLiteral("wechatBackupHint"));
    // The label is the context object, so the connection ends with it when the panel is deleted.
    // rebuild would not refresh this text, because the status stays inProgress while the progress
    // moves.
    connect(m_model, &WechatBackupViewModel::progressChanged, line,
            [line](const QString &text) { line->setText(QStringLiteral("文件备份中") + text); });
    return panel(stackedPicture({}, true), {line}, 70_w, false);
}

QWidget *WechatBackupStatusWidget::suspendWidget()
{
    return panel(picture(QStringLiteral("ic_wechat_backup_part_success.png")),
                 {wechatLine(QStringLiteral("当前非WiFi网络，暂停备份"), WechatLineKind::hint,
                             QStringLiteral("wechatBackupHint"))},
                 70_w, false);
}

QWidget *WechatBackupStatusWidget::allSuccessWidget()
{
    return panel(
        stackedPicture(QStringLiteral("ic_wechat_backup_success.png"), false),
        {wechatLine(QStringLiteral("备份成功！"), WechatLineKind::title, QStringLiteral("wechatBackupTitle")),
         wechatLine(m_model->formattedFinishTime(), WechatLineKind::second, QStringLiteral("wechatBackupSecond"))},
        50_w, false);
}

QWidget *WechatBackupStatusWidget::allFailedWidget()
{
    return panel(
        picture(QStringLiteral("ic_wechat_backup_failed.png")),
        {wechatLine(QStringLiteral("备份失败！"), WechatLineKind::title, QStringLiteral("wechatBackupTitle")),
         wechatLine(m_model->formattedFinishTime(), WechatLineKind::second, QStringLiteral("wechatBackupSecond"))},
        40_w, true);
}

QWidget *WechatBackupStatusWidget::partSuccessWidget()
{
    return panel(picture(QStringLiteral("ic_wechat_backup_part_success.png")),
                 {wechatLine(QStringLiteral("部分备份成功") + m_model->successRatio(), WechatLineKind::title,
                             QStringLiteral("wechatBackupTitle")),
                  wechatLine(QStringLiteral("可点击重试按钮重新备份"), WechatLineKind::second,
                             QStringLiteral("wechatBackupSecond"))},
                 40_w, true);
}
