/*
 * Builds the preview screen of one document: a bar with back, title and share over a stacked body
 * that shows the loading indicator, the reader or a message. Control passes through two stages.
 * The model loads the file and its stateChanged drives render(), which hands the resulting path to
 * the reader; the reader's own stateChanged then decides when the indicator gives way to the
 * pages. The indicator and the reader stay in the stack throughout, while message views come and
 * go through showView().
 */
#include "viewer/internal/reader/doc_preview_page.h"

#include "viewer/internal/reader/doc_reader_view.h"

#include <transfer_ui/share/share_file_util.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/page/common_empty_widget.h>
#include <widget/page/common_network_widget.h>
#include <login/repository/auth_repository.h>
#include <login/repository/login_account_flags.h>
#include <core/utils/toast_notice.h>
#include <vmodel/doc_preview_vmodel.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton *docBarButton(const QString &objectName, const QString &asset, QWidget *parent)
{
    const int side = kit::ScreenUtil::w(18);
    QPixmap pixmap =
        PackageAssetImage(asset).pixmap(QSize(side, side), Qt::KeepAspectRatio, parent->devicePixelRatioF());
    // SourceIn keeps the icon's alpha and replaces its colour, so the asset's shape comes out
    // black whatever colour it was drawn in.
    QPainter tint(&pixmap);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(QRect(QPoint(), pixmap.size()), Qt::black);
    // Painting must end before QIcon takes its copy of the pixmap.
    tint.end();
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(side, side));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

// The indicator keeps its own small size, centred in the body (a stacked layout would stretch it).
QWidget *centredLoading(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CustomLoading::buildLoadingWidget(holder), 0, Qt::AlignCenter);
    return holder;
}
}  // namespace

// If the argument does not hold a NasFile, value() yields a default-constructed one.
DocPreviewPage::DocPreviewPage(const QVariant &arguments, LoginState *login, QWidget *parent)
    : QWidget(parent)
    , m_model(new DocPreviewVModel(arguments.value<NasFile>(), accountFlagsOf(login), login, this))
    , m_reader(new DocReaderView(this))
    , m_body(new QStackedLayout)
    , m_loading(centredLoading(this))
{
    setObjectName(QStringLiteral("docPreviewPage"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kit::ScreenUtil::h(44));
    const int leading = kit::ScreenUtil::w(95);
    QToolButton *back =
        docBarButton(QStringLiteral("docPreviewBack"), QStringLiteral("assets/images/ic_appbar_back.png"), bar);
    // The 18-unit icon sits in a 52 by 44 area, so the tap target is much larger than the drawing.
    back->setFixedSize(kit::ScreenUtil::w(52), kit::ScreenUtil::h(44));
    QToolButton *share =
        docBarButton(QStringLiteral("docPreviewShare"), QStringLiteral("assets/images/download/icon_share.png"), bar);
    share->setFixedSize(kit::ScreenUtil::w(52), kit::ScreenUtil::h(44));
    auto *title = new QLabel(bar);
    title->setObjectName(QStringLiteral("docPreviewTitle"));
    QFont font = title->font();
    font.setPixelSize(kit::ScreenUtil::sp(17));
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: #222222;"));
    title->setAlignment(Qt::AlignCenter);
    // Lets the label shrink below its text's width, so a long name cannot force the page wider.
    title->setMinimumWidth(1);
    const QString name = m_model->file().name.value_or(QString());
    // Elided once, for the 375-unit design width: 375 - 2 * 95 leaves 185 units. The middle is
    // cut, so the file extension stays readable.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideMiddle, kit::ScreenUtil::w(375) - 2 * leading));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(back);
    // The title stays centred between two sides as wide as the leading area.
    row->addSpacing(leading - kit::ScreenUtil::w(52));
    row->addWidget(title, 1);
    row->addSpacing(leading - kit::ScreenUtil::w(52));
    row->addWidget(share);

    m_loading->setObjectName(QStringLiteral("docPreviewLoading"));
    m_reader->setObjectName(QStringLiteral("docPreviewReader"));
    m_body->addWidget(m_loading);
    m_body->addWidget(m_reader);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    // m_body was created without a parent; adding it here hands its ownership to the page's
    // layout.
    column->addLayout(m_body, 1);

    connect(back, &QToolButton::clicked, this, [this] {
        if (kit::Navigator *navigator = kit::Navigator::of(this))
            navigator->pop();
    });
    connect(share, &QToolButton::clicked, this, [this] {
        // Only once the cache file is known; before that the tap does nothing.
        if (const std::optional<QString> path = m_model->cacheFilePath())
            ShareFileUtil::popPhotoUploadMenu(m_model->file().name.value_or(QString()), *path, this, false);
    });
    // Both connections are made before the load starts, so a state change it causes at once is not
    // missed.
    connect(m_model, &DocPreviewVModel::stateChanged, this, [this] { render(); });
    connect(m_reader, &DocReaderView::stateChanged, this, [this](DocReaderState state) {
        switch (state) {
            case DocReaderState::loading:
                // Nothing to switch: render() put the indicator up before it called open().
                break;
            case DocReaderState::opened:
                m_body->setCurrentWidget(m_reader);
                break;
            case DocReaderState::failed:
                // The view stays; the toast says why it is empty.
                ToastNotice::show(QStringLiteral("文件打开失败"));
                m_body->setCurrentWidget(m_reader);
                break;
            case DocReaderState::unsupported: {
                auto *view = new CommonEmptyWidget(QStringLiteral("暂不支持该类文件的预览哦"),
                                                   QStringLiteral("assets/images/ic_file_empty.png"));
                view->setObjectName(QStringLiteral("docPreviewUnsupported"));
                // Goes through showView(), so the next render() removes it like the other
                // messages.
                showView(view);
                break;
            }
        }
    });
    // The signal only reports later changes; the state the model starts in has to be drawn by
    // hand.
    render();
    m_work.start(m_model->startFileLoad());
}

DocPreviewPage::~DocPreviewPage()
{
    CustomLoading::dismiss();
}

// Holds at most one message view: the previous one leaves the stack before the new one enters.
// With null it only removes, and the caller must then choose the current widget itself, as
// render() does.
void DocPreviewPage::showView(QWidget *view)
{
    if (m_state) {
        m_body->removeWidget(m_state);
        // Deletion waits for the event loop, because a retry tap can lead back here while the old
        // view's own callback is still running.
        m_state->deleteLater();
    }
    m_state = view;
    if (!view)
        return;
    // The layout also gives the view, created without a parent, this page as its parent.
    m_body->addWidget(view);
    m_body->setCurrentWidget(view);
}

void DocPreviewPage::render()
{
    switch (m_model->state()) {
        case DocLoadState::loading:
            showView(nullptr);
            m_body->setCurrentWidget(m_loading);
            break;
        case DocLoadState::showing:
            showView(nullptr);
            // The indicator stays up while the reader opens the file. It is set before open(), so
            // that a state the reader reports during that call has the last word on what is shown.
            m_body->setCurrentWidget(m_loading);
            // Relies on the model holding a result whenever its state is showing.
            m_reader->open(m_model->result()->path);
            break;
        case DocLoadState::offline:
        case DocLoadState::timeout: {
            const bool offline = m_model->state() == DocLoadState::offline;
            auto *view = new CommonNetworkWidget(
                offline ? QStringLiteral("网络已断开，点击重试") : QStringLiteral("网络超时，点击重试"),
                [this] { m_work.start(m_model->rebuild()); }, true);
            view->setObjectName(offline ? QStringLiteral("docPreviewOffline") : QStringLiteral("docPreviewTimeout"));
            showView(view);
            break;
        }
        // Here the model's load failed, so the message replaces the body and carries no retry
        // callback; a failure in the reader shows a toast instead.
        case DocLoadState::failed: {
            auto *view = new CommonEmptyWidget(QStringLiteral("文件打开错误～"),
                                               QStringLiteral("assets/images/ic_file_empty.png"));
            view->setObjectName(QStringLiteral("docPreviewError"));
            showView(view);
            break;
        }
    }
}
