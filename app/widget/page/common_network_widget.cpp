/*
 * Builds a white column of a picture, a message and, when retry is enabled, a button. The message
 * and the button lead to the same callback, the first through an event filter and the second
 * through a signal. m_retryEnabled governs both ways, and with an empty callback neither does
 * anything.
 */
#include "widget/page/common_network_widget.h"

#include "widget/package_asset_image.h"
#include "widget/widget_style.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

CommonNetworkWidget::CommonNetworkWidget(QString title, std::function<void()> onRetry, bool retryEnabled,
                                         QWidget *parent)
    : QWidget(parent), m_onRetry(std::move(onRetry)), m_retryEnabled(retryEnabled)
{
    using namespace WidgetStyle;
    setObjectName(QStringLiteral("commonNetworkWidget"));
    // The palette colour set below is painted only because of this flag.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(156_h);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("networkImage"));
    image->setFixedSize(150_w, 150_w);
    image->setPixmap(PackageAssetImage(QStringLiteral("assets/images/ic_network_unavailable.png"))
                         .pixmap(QSize(150_w, 150_w), Qt::KeepAspectRatioByExpanding));
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(20_h);

    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("networkTitle"));
    TextStyle{14, 400, 0xFF666666}.apply(label);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The insets belong to the label, so its rect in eventFilter() includes them and a tap beside
    // the words retries too.
    label->setContentsMargins(97_w, 0, 97_w, 0);
    // Installed even when retry is off, as the filter checks the flag itself.
    label->installEventFilter(this);
    column->addWidget(label);

    if (m_retryEnabled) {
        // The gap goes with the button, so neither takes room when retry is off.
        column->addSpacing(30_h);
        auto *retry = new QPushButton(QStringLiteral("点击重试"));
        retry->setObjectName(QStringLiteral("networkRetryButton"));
        retry->setFixedSize(90_w, 32_h);
        retry->setFont(makeFont(14_sp));
        retry->setCursor(Qt::PointingHandCursor);
        retry->setStyleSheet(
            QStringLiteral("QPushButton{color:white;background:#109DFF;border:none;border-radius:%1px;}").arg(8_r));
        // With this as context the connection ends with the widget, so the lambda cannot run on a
        // destroyed one.
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_onRetry)
                m_onRetry();
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
    }
    // Takes the spare height, so the items stay at the top when the page grows.
    column->addStretch(1);
}

bool CommonNetworkWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first because the cast below is valid only for mouse events.
    if (event->type() == QEvent::MouseButtonRelease && m_retryEnabled && m_onRetry) {
        auto *label = qobject_cast<QWidget *>(watched);
        if (label && label->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            m_onRetry();
    }
    // The widget is used here after onRetry has returned, so a callback that replaces the page
    // should delete it later, not at once.
    return QWidget::eventFilter(watched, event);
}
