/*
 * Shows a list of pictures one at a time and turns taps on its bars into saves, deletions, shares
 * or picks. The notifier holds the list and the index; the container shows the picture and sends
 * requests carrying an index, which the page carries out. A change in the notifier runs sync(),
 * which rewrites the title and, in selector mode, the picker's bar. Saves and deletions are
 * coroutines that can still be waiting when the page closes, so they hold it through a QPointer.
 * Closing goes through leave(), which takes off the picker's listener before it pops.
 */
#include "viewer/internal/photo_browser/photo_gallery_page.h"

#include "viewer/internal/photo_browser/photo_bar_button.h"
#include "viewer/internal/photo_browser/photo_item_container.h"

#include <auth/page/account_authority_controller.h>
#include <core/logger/log.h>
#include <list_kit/file_transfers.h>
#include <list_kit/list_selection.h>
#include <list_kit/page_mixins.h>
#include <photo/photo_preview_notifier.h>
#include <photo/photo_view_model.h>
#include <protocol/file_list_const/file_list_const.h>
#include <transfer_ui/share/share_file_util.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {
// Operations on shared-space pictures need full rights there; rights that cannot be read count
// as none.
bool canOperateOn(const QList<NasFile> &files)
{
    // Only the first file is looked at, so one answer holds for the whole list. An empty list, or
    // a first file outside the shared space, needs no rights.
    if (files.isEmpty() || !isPublicSpaceSubDIR(files.first().path))
        return true;
    QString folder = files.first().path.value_or(QString());
    // Walks up from the file's own path to the nearest one that has a controller: for /a/b/c.jpg
    // it tries that path, then /a/b, then /a. A slash at position 0, or none, ends the walk, so
    // the root itself is not asked.
    while (!folder.isEmpty()) {
        if (AccountAuthorityController *authority = AccountAuthorityController::find(folder))
            return authority->hasAuthority();
        const qsizetype cut = folder.lastIndexOf(QLatin1Char('/'));
        folder = cut > 0 ? folder.left(cut) : QString();
    }
    return false;
}

// One choice of the save sheet: true closes the sheet (saved, or the picture is gone).
QCoro::Task<bool> saveChosen(QPointer<PhotoGalleryPage> page, int index, SaveType type)
{
    if (!page)
        co_return true;
    PhotoViewModel *model = page->notifier()->at(index);
    if (!model)
        co_return true;
    // A copy, taken before the first wait, so the later steps do not depend on the model still
    // being there.
    const NasFile file = model->file();
    const bool toAlbum = type == SaveType::album;
    CustomLoading::show();
    // From this wait on the page is not used again: the rest needs only the copied file and the
    // save type, and so can finish after the page has closed.
    const PhotoOpResult exists = co_await page->notifier()->isImageExist(file);
    if (exists != PhotoOpResult::ok) {
        CustomLoading::dismiss();
        FilePageEx::showErrorToast(int(exists));
        // Only a missing picture closes the sheet, as another try could not help; after other
        // failures it stays open.
        co_return exists == PhotoOpResult::missing;
    }
    const bool permitted = co_await FilePageEx::checkDownloadPermission(toAlbum);
    if (!permitted) {
        CustomLoading::dismiss();
        co_return false;
    }
    const int code = co_await FileDownloadDelegate::instance().submitTask(file, toAlbum);
    CustomLoading::dismiss();
    if (code == 0) {
        showToast(QStringLiteral("已加入下载列表"));
        co_return true;
    }
    FilePageEx::showErrorToast(code);
    co_return false;
}
}  // namespace

namespace {
// Gives null when the argument is a plain NasFileList or the map has no selector, and the page is
// then an ordinary gallery.
QObject *selectorOf(const QVariant &arguments)
{
    return arguments.toMap().value(QStringLiteral("selector")).value<QObject *>();
}

QLabel *barText(const QString &text, const QString &objectName, Qt::Alignment alignment, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(alignment | Qt::AlignVCenter);
    QFont font = label->font();
    font.setPixelSize(kit::ScreenUtil::sp(16));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}
}  // namespace

NasFileList PhotoGalleryPage::fileListOf(const QVariant &arguments)
{
    // The list form is taken as it is. In the map form a missing index reads as 0, and a list of
    // another type than QList<NasFile> leaves the files empty.
    if (arguments.userType() == qMetaTypeId<NasFileList>())
        return arguments.value<NasFileList>();
    NasFileList out;
    const QVariantMap map = arguments.toMap();
    out.index = map.value(QStringLiteral("index")).toInt();
    const QVariant list = map.value(QStringLiteral("list"));
    if (list.userType() == qMetaTypeId<QList<NasFile>>())
        out.files = list.value<QList<NasFile>>();
    return out;
}

PhotoGalleryPage::PhotoGalleryPage(const QVariant &arguments, LoginState *login, QWidget *parent)
    : QWidget(parent), m_appBar(new QWidget(this)), m_back(new PhotoBarButton(m_appBar)), m_title(new QLabel(m_appBar))
{
    setObjectName(QStringLiteral("photoGalleryPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    NasFileList list = fileListOf(arguments);
    // The QPointer notices when the picker is destroyed, which the plain pointer in m_selection
    // cannot; selector() therefore checks the owner before it hands out the selection.
    m_selectorOwner = selectorOf(arguments);
    m_selection = qobject_cast<ImageSelection *>(m_selectorOwner.data());
    // Has to follow the two assignments above, which selector() reads, and come before the files
    // are moved into the notifier.
    const bool canOperate = !selector() && canOperateOn(list.files);
    // An index outside the list is pulled to the nearest end: with 5 files, 7 opens at 4 and -1 at
    // 0. The empty list is handled apart because clamp would get an upper bound of -1, below its
    // lower bound, which is undefined.
    const int start = list.files.isEmpty() ? 0 : std::clamp(list.index, 0, int(list.files.size()) - 1);
    m_notifier = new PhotoPreviewNotifier(std::move(list.files), start, login, this);
    m_container = new PhotoItemContainer(m_notifier, canOperate, this);

    m_appBar->setObjectName(QStringLiteral("photoGalleryAppBar"));
    auto *bar = new QHBoxLayout(m_appBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_back->setObjectName(QStringLiteral("photoGalleryBack"));
    m_back->setCursor(Qt::PointingHandCursor);
    // The arrow sits 17 (w) in from the left, not centred in the leading area.
    m_back->setStyleSheet(
        QStringLiteral(
            "QToolButton { border: none; background: transparent; padding-left: %1px; padding-right: %2px; }")
            .arg(kit::ScreenUtil::w(17))
            .arg(kit::ScreenUtil::w(10)));
    const int arrow = kit::ScreenUtil::w(18);
    QPixmap icon = PackageAssetImage(QStringLiteral("assets/images/ic_appbar_back.png"))
                       .pixmap(QSize(arrow, arrow), Qt::KeepAspectRatio, devicePixelRatioF());
    // Tinted white over the picture.
    {
        QPainter tint(&icon);
        // SourceIn keeps the alpha of the icon and replaces its colour, so only the arrow's shape
        // turns white and its surroundings stay clear.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(), icon.size()), Qt::white);
    }
    m_back->setIcon(QIcon(icon));
    m_back->setIconSize(QSize(arrow, arrow));
    const int leading = kit::ScreenUtil::w(95);
    m_back->setFixedWidth(kit::ScreenUtil::w(17) + arrow + kit::ScreenUtil::w(10));
    m_back->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_title->setObjectName(QStringLiteral("photoGalleryIndex"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont font = m_title->font();
    font.setPixelSize(kit::ScreenUtil::sp(16));
    m_title->setFont(font);
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    auto *balance = new QWidget(m_appBar);
    balance->setFixedWidth(leading);
    bar->addWidget(m_back, 0, Qt::AlignLeft);
    // Fills the leading area up to the width of the balance widget on the right, which keeps the
    // title centred in the bar. Unscaled, the button takes 17 + 18 + 10 = 45 and the space the
    // other 50 of 95.
    bar->addSpacing(leading - m_back->width());
    bar->addWidget(m_title, 1);
    bar->addWidget(balance);

    connect(m_back, &QToolButton::clicked, this, [this] { leave(m_notifier->hasDeleted()); });
    connect(m_notifier, &PhotoPreviewNotifier::changed, this, &PhotoGalleryPage::sync);
    connect(m_container, &PhotoItemContainer::tapped, this, &PhotoGalleryPage::toggleBars);
    connect(m_container, &PhotoItemContainer::downloadRequested, this, &PhotoGalleryPage::downloadPhoto);
    connect(m_container, &PhotoItemContainer::deleteRequested, this,
            [this](int index) { m_work.start(deletePhoto(index)); });
    connect(m_container, &PhotoItemContainer::shareRequested, this, &PhotoGalleryPage::sharePhoto);
    if (selector())
        buildSelectorBar();
    // The connections report later changes only, so the first texts are set here, after the
    // selector bar's labels exist.
    sync();
}

void PhotoGalleryPage::buildSelectorBar()
{
    // Nothing of the app bar shows over the picker's pictures.
    m_appBar->hide();
    m_selectorBar = new QWidget(this);
    m_selectorBar->setObjectName(QStringLiteral("photoSelectorBar"));
    m_selectorBar->setAttribute(Qt::WA_StyledBackground);
    m_selectorBar->setStyleSheet(QStringLiteral("#photoSelectorBar { background: #131313; }"));
    auto *row = new QHBoxLayout(m_selectorBar);
    row->setContentsMargins(0, 0, 0, kit::ScreenUtil::h(10));
    row->setSpacing(0);
    const int screen = kit::ScreenUtil::screenSize().width();
    QLabel *cancel =
        barText(QStringLiteral("取消"), QStringLiteral("photoSelectorCancel"), Qt::AlignLeft, m_selectorBar);
    // The labels take a fifth, a half and a fifth of the screen, and the two stretches share what
    // is left: at 360 wide that is 72, 180 and 72, with 18 for each stretch.
    cancel->setFixedWidth(screen / 5);
    cancel->setContentsMargins(kit::ScreenUtil::w(15), 0, 0, 0);
    cancel->setCursor(Qt::PointingHandCursor);
    m_selectorTitle = barText(QString(), QStringLiteral("photoSelectorTitle"), Qt::AlignHCenter, m_selectorBar);
    m_selectorTitle->setFixedWidth(screen / 2);
    m_pick = barText(QStringLiteral("选取"), QStringLiteral("photoSelectorPick"), Qt::AlignRight, m_selectorBar);
    m_pick->setFixedWidth(screen / 5);
    m_pick->setContentsMargins(0, 0, kit::ScreenUtil::w(15), 0);
    m_pick->setCursor(Qt::PointingHandCursor);
    row->addWidget(cancel);
    row->addStretch();
    row->addWidget(m_selectorTitle);
    row->addStretch();
    row->addWidget(m_pick);
    // Labels have no clicked signal, so eventFilter() catches the mouse releases on these two.
    cancel->installEventFilter(this);
    m_pick->installEventFilter(this);
    QPointer<PhotoPreviewNotifier> notifier(m_notifier);
    // The listener holds the notifier through a QPointer, so a call after the notifier's end does
    // nothing. The function handed back takes the listener off again and is kept for dispose().
    m_removeListener = selector()->addChangeListener([notifier] {
        if (notifier)
            notifier->notifyChange();
    });
}

bool PhotoGalleryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_selectorBar) {
        if (watched == m_pick) {
            pickCurrent();
            return true;
        }
        if (watched == m_selectorBar->findChild<QLabel *>(QStringLiteral("photoSelectorCancel"))) {
            // The picker keeps what was picked; nothing is handed back.
            leave(QVariant());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PhotoGalleryPage::pickCurrent()
{
    // Nothing is picked once the picker is gone, when the gallery is empty, or when the picker's
    // limit is 0.
    const std::optional<NasFile> current = m_notifier->currentImage();
    if (!selector() || !current || selector()->maxLimit() == 0)
        return;
    // An accepted change reaches the bar through the picker's listener.
    if (selector()->isSelected(*current))
        selector()->removeImage(*current);
    else
        selector()->appendImage(*current);
}

void PhotoGalleryPage::dispose()
{
    // Called by leave() and again by the destructor; clearing the function makes the second call
    // do nothing.
    if (m_removeListener) {
        m_removeListener();
        m_removeListener = nullptr;
    }
}

PhotoGalleryPage::~PhotoGalleryPage()
{
    dispose();
    Log::shared().info(QStringLiteral("nasJsBridge"), QStringLiteral("invoke dispose"));
}

QString PhotoGalleryPage::indexText() const
{
    if (m_notifier->isEmpty())
        return QString();
    // The index counts from 0 and the text from 1: index 2 of 5 pictures reads 3/5.
    return QString::number(m_notifier->index() + 1) + QLatin1Char('/') + QString::number(m_notifier->count());
}

bool PhotoGalleryPage::barsVisible() const
{
    // isHidden() tells whether the bar itself was hidden; isVisible() would also be false while
    // the page is not on screen yet.
    return !m_appBar->isHidden();
}

void PhotoGalleryPage::sync()
{
    m_title->setText(indexText());
    // Without the picker's bar the title is all there is to update; once the picker is gone, its
    // bar keeps the last texts.
    if (!m_selectorBar || !selector())
        return;
    m_selectorTitle->setText(PhotoPreviewNotifier::selectorTitle(selector()->maxLimit(), selector()->selectCount()));
    const std::optional<NasFile> current = m_notifier->currentImage();
    const bool picked = current && selector()->isSelected(*current);
    // White means the shown picture is picked. Alpha 77 of 255, about 30 percent, dims the label
    // while it is not.
    m_pick->setStyleSheet(picked ? QStringLiteral("color: white; background: transparent;")
                                 : QStringLiteral("color: rgba(255, 255, 255, 77); background: transparent;"));
}

void PhotoGalleryPage::toggleBars()
{
    // The picker's bar does not go away on a tap, and the app bar hidden in buildSelectorBar()
    // must not come back.
    if (m_selectorBar)
        return;
    const bool show = !barsVisible();
    m_appBar->setVisible(show);
    m_container->setBarsVisible(show);
}

void PhotoGalleryPage::resizeEvent(QResizeEvent *)
{
    if (m_selectorBar) {
        // The margin under the labels plus the row itself. The container ends where this bar
        // begins, whereas in the ordinary gallery the app bar lies over the picture.
        const int barHeight = kit::ScreenUtil::h(10) + kit::ScreenUtil::h(44);
        m_container->setGeometry(0, 0, width(), height() - barHeight);
        m_selectorBar->setGeometry(0, height() - barHeight, width(), barHeight);
        return;
    }
    m_container->setGeometry(rect());
    m_appBar->setGeometry(0, 0, width(), kit::ScreenUtil::h(44));
    // The container is created after the app bar and so lies above it until the bar is raised.
    m_appBar->raise();
}

void PhotoGalleryPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // A step past either end is ignored by showNext().
        m_container->showNext(event->key() == Qt::Key_Right ? 1 : -1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PhotoGalleryPage::showEvent(QShowEvent *)
{
    // The arrow keys page from the start.
    setFocus();
}

void PhotoGalleryPage::leave(const QVariant &result)
{
    // One pop per page: a second tap on the arrow, or a deletion that ends after it, must not
    // close the page underneath as well.
    if (m_left)
        return;
    dispose();
    if (kit::Navigator *navigator = kit::Navigator::of(this)) {
        // Set before the pop, so a call that comes back here during it returns at once. Without a
        // navigator it stays unset and a later call can try again.
        m_left = true;
        navigator->pop(result);
    }
}

QCoro::Task<std::optional<bool>> PhotoGalleryPage::onWillPop()
{
    // A page that deleted hands the deletion back itself; the default pop would answer nothing.
    if (m_notifier->hasDeleted()) {
        leave(true);
        // leave() has done the popping already, so the default pop must not follow.
        co_return false;
    }
    co_return std::nullopt;
}

void PhotoGalleryPage::downloadPhoto(int index)
{
    // The choice is made later, perhaps after the page has closed; saveChosen() checks this
    // pointer before it uses the page.
    QPointer<PhotoGalleryPage> self(this);
    FilePageEx::popDownload(window(), [self, index](SaveType type) { return saveChosen(self, index, type); });
}

QCoro::Task<> PhotoGalleryPage::deletePhoto(int index)
{
    QPointer<PhotoGalleryPage> self(this);
    CustomLoading::show();
    const std::optional<PhotoOpResult> result = co_await m_notifier->deleteImage(index);
    // Dismissed before the checks below, so the indicator also goes away when the page closed
    // during the deletion or no result came back.
    CustomLoading::dismiss();
    if (!self || !result)
        co_return;
    if (*result != PhotoOpResult::ok) {
        FilePageEx::showErrorToast(int(*result));
        co_return;
    }
    // While pictures are left the page stays open, and the deletion is answered when the user
    // leaves. With none left there is nothing to show, so it closes now.
    if (m_notifier->isEmpty())
        leave(true);
}

void PhotoGalleryPage::sharePhoto(int index)
{
    PhotoViewModel *model = m_notifier->at(index);
    if (!model)
        return;
    // Sharing needs a file path, which the model may not have yet; the user is then asked to wait
    // for the preview and no menu opens.
    if (!model->originFilePath()) {
        showToast(QStringLiteral("等待图片预览完成"));
        return;
    }
    ShareFileUtil::popPhotoUploadAiMenu(model->file().name.value_or(QString()), *model->originFilePath(), this,
                                        m_notifier->login());
}
