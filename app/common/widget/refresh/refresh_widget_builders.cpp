/*
 * Makes the widgets a refreshable list shows around its content: the loading header, the footer
 * with its localized texts, and a full view for the offline, timeout and empty states. The state
 * views share imageAndText(), which differs only by name, image and text. Widgets are created
 * without a parent, so the receiver has to place or delete them.
 */
#include "common/widget/refresh/refresh_widget_builders.h"

#include "common/widget/package_asset_image.h"
#include "common/widget/refresh/common_loading_header.h"
#include "common/widget/refresh/custom_classic_footer.h"
#include "generated/l10n.h"

#include <kit/screen_util.h>

#include <QLabel>
#include <QVBoxLayout>

namespace {
// An image above a grey line of text, centred on white.
QWidget *imageAndText(const QString &name, const QString &asset, const QString &text)
{
    auto *view = new QWidget();
    view->setObjectName(name);
    // A plain QWidget does not fill its own background; with this flag it is filled with the
    // palette's Window colour, set to white below.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    auto *column = new QVBoxLayout(view);
    column->setAlignment(Qt::AlignCenter);
    auto *image = new QLabel(view);
    // The name serves as a prefix: "commonEmptyWidget" gives "commonEmptyWidgetImage" and
    // "commonEmptyWidgetText", which tell the children of different views apart.
    image->setObjectName(name + QStringLiteral("Image"));
    image->setFixedSize(150_w, 150_w);
    const qreal ratio = view->devicePixelRatioF();
    // Scaled in device pixels and then marked with the ratio. If 150_w is 150 and the ratio is 2,
    // the pixmap is requested at 300 by 300 and shown at 150 by 150, sharp on a dense screen.
    // Without the mark the label would treat it as twice as large.
    QPixmap pm = PackageAssetImage(asset).pixmap(QSize(int(150_w * ratio), int(150_w * ratio)));
    pm.setDevicePixelRatio(ratio);
    image->setPixmap(pm);
    image->setAlignment(Qt::AlignCenter);
    auto *label = new QLabel(text, view);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(14_sp);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #666666;"));
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(20_w);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return view;
}
}  // namespace

CommonLoadingHeader *RefreshWidgetBuilders::headerBuilder(QWidget *context)
{
    Q_UNUSED(context)
    return new CommonLoadingHeader();
}

CustomClassicFooter *RefreshWidgetBuilders::footerBuilder(QWidget *context)
{
    // The locale the routed app resolved reaches every widget below it.
    const S s(context ? context->locale() : S::defaultLocale());
    // The texts are read once, here; a footer already built keeps its language when the locale
    // changes later.
    CustomClassicFooter::Texts texts;
    texts.loadText = s.load_text();
    texts.loadReadyText = s.release_to_load_text();
    texts.loadingText = s.loading_text();
    texts.loadedText = s.load_success();
    texts.loadFailedText = s.load_failure();
    texts.noMoreText = s.nomore_text();
    texts.infoText = s.update_time_format();
    return new CustomClassicFooter(texts);
}

QWidget *RefreshWidgetBuilders::stateBuilder(QWidget *context, RefreshState state)
{
    Q_UNUSED(context)
    switch (state) {
    // Both states mean the server was not reached, so they share one view.
    case RefreshState::offline:
    case RefreshState::timeout:
        // No retry control: the user retries by pulling down.
        return imageAndText(QStringLiteral("commonNetworkWidget"),
                            QStringLiteral("assets/images/ic_network_unavailable.png"),
                            QStringLiteral("您的网络走丢了~"));
    case RefreshState::empty:
        return imageAndText(QStringLiteral("commonEmptyWidget"), QStringLiteral("assets/images/ic_folder_empty.png"),
                            QStringLiteral("这里没有更多文件夹了哦～"));
    default:
        // Other states have no view of their own, so the caller must be ready for a null pointer.
        return nullptr;
    }
}
