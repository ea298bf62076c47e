/*
 * Shows an avatar on a black page, scaled and moved by a zoom view, and runs the chain that can
 * replace it: choice sheet, permission, file picker, crop page. A network picture is fetched,
 * decoded on a worker thread and handed to the view on the UI thread, with failures tried again
 * after a short delay. m_load ties this together: each new picture raises it, and a late answer or
 * retry that carries an older number is dropped. Code that resumes after a wait first checks that
 * the page still exists.
 */
#include "auth/page/account_avatar_modify_widget.h"

#include "auth/internal/page/account_avatar_crop_widget.h"

#include <core/utils/string_util.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <http/http_transfer.h>
#include <kit/screen_util.h>
#include <platform/permission/permission_service.h>
#include <platform/platform_os.h>

#include <QBuffer>
#include <QEasingCurve>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace WidgetStyle;

namespace {
// Factors on the fitted size: at 1.0 the whole picture just fits the widget. While the zoom
// animation runs, setScale() widens the bounds to 0.64 and 3.6.
constexpr double kMinScale = 0.8;
constexpr double kMaxScale = 3.0;
// Tries after the first one, so a load makes at most four requests before it gives up.
constexpr int kRetries = 3;
// Shared by all avatar pages and read when a retry is scheduled, so a new value does not move a
// retry that is already waiting.
int s_avatarRetryDelayMs = 100;
// A server that stops sending is given up on; a picture past this size is not an avatar.
constexpr int kAvatarIdleMs = 30000;
constexpr qint64 kAvatarLimitBytes = 16 * 1024 * 1024;

// False for a folder as well as for a missing path.
bool isFileExist(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Large pictures decode at most at the given size.
QImage decode(QImageReader &reader, QSize limit)
{
    // Applies the orientation stored in the picture's metadata; without it many phone photos would
    // appear turned.
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // With a limit of 2000x4000, an 8000x6000 picture decodes at 2000x1500. Smaller pictures keep
    // their size, and so does a picture whose format does not report one.
    if (size.isValid() && (size.width() > limit.width() || size.height() > limit.height())) {
        size.scale(limit, Qt::KeepAspectRatio);
        // Has to be set before read(): the reader then delivers the reduced picture itself, which
        // for formats such as JPEG also saves decoding work.
        reader.setScaledSize(size);
    }
    // A null image when the data is empty or no picture; fetchPicture() takes that as a failed
    // try.
    return reader.read();
}

// The result is always a QPushButton, and the sheet's static_cast depends on that. radius is a
// piece of style sheet, so the top and bottom items can round different corners.
QWidget *sheetItem(const QString &name, const QString &text, const QString &radius, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedHeight(52_h);
    button->setFont(makeFont(17_sp));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background:#FFFFFF;color:#222222;border:none;%1}").arg(radius));
    return button;
}

// The photo choice: a full-window layer whose empty part closes it, with the items at the bottom.
class PhotoChooseSheet : public QWidget
{
public:
    explicit PhotoChooseSheet(QWidget *window)
    {
        setObjectName(QStringLiteral("photoChooseSheet"));
        // Measured once on creation; the sheet does not follow a later resize of the window.
        setFixedSize(window ? window->size() : kit::ScreenUtil::screenSize());
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(15_w, 0, 15_w, 0);
        column->setSpacing(0);
        column->addStretch(1);
        // The answer is the number popPhotoChoose() switches on: 1 for the camera, 2 for the
        // album, 0 for cancel. The route is looked up at the click because the sheet is not yet in
        // one while it is being built.
        const auto add = [&](const char *name, const QString &text, const QString &radius, int answer) {
            QWidget *item = sheetItem(QString::fromLatin1(name), text, radius, this);
            connect(static_cast<QPushButton *>(item), &QPushButton::clicked, this, [this, answer] {
                if (DialogRoute *route = DialogRoute::of(this))
                    route->pop(answer);
            });
            column->addWidget(item);
        };
        add("photoCamera", QStringLiteral("拍照"),
            QStringLiteral("border-top-left-radius:10px;border-top-right-radius:10px;"), 1);
        auto *rule = new QWidget(this);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background:#EAEAEA;"));
        column->addWidget(rule);
        add("photoAlbum", QStringLiteral("从手机相册选择"),
            QStringLiteral("border-bottom-left-radius:10px;border-bottom-right-radius:10px;"), 2);
        column->addSpacing(8_h);
        add("photoCancel", QStringLiteral("取消"), QStringLiteral("border-radius:10px;"), 0);
        column->addSpacing(32_h);
    }

protected:
    // A left press on an item stays with its button, so what arrives here is a press on the rest
    // of the layer.
    void mousePressEvent(QMouseEvent *) override
    {
        if (DialogRoute *route = DialogRoute::of(this))
            route->pop();
    }
};
}  // namespace

AvatarZoomView::AvatarZoomView(QWidget *parent) : QWidget(parent), m_zoom(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("avatarPicture"));
    m_zoom->setDuration(300);
    // Starts gently, speeds up and slows towards the end. The segment has to end at (1, 1), or the
    // zoom would not land on its end value.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
    m_zoom->setEasingCurve(curve);
}

// A new picture starts fitted and centred, whatever zoom the last one had. A null image empties
// the view.
void AvatarZoomView::setImage(const QImage &image)
{
    m_image = image;
    m_scale = 1.0;
    m_offset = QPointF();
    update();
}

// Scales the picture to the widget first, then by m_scale, then shifts it. In a 400x800 widget a
// 1000x1000 picture fits as 400x400; at scale 2 it is 800x800 about (200, 400), so it runs from x
// -200 to 600 and from y 0 to 800.
QRectF AvatarZoomView::fitted() const
{
    if (m_image.isNull())
        return {};
    QSizeF size = m_image.size();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF r(QPointF(0, 0), size * m_scale);
    r.moveCenter(QRectF(rect()).center() + m_offset);
    return r;
}

void AvatarZoomView::setScale(double scale, std::optional<QPointF> focus)
{
    // While the zoom animation runs the bounds are 20 % wider, as for a bounce back.
    const bool animating = isAnimating();
    const double lo = animating ? kMinScale * 0.8 : kMinScale;
    const double hi = animating ? kMaxScale * 1.2 : kMaxScale;
    const double next = std::clamp(scale, lo, hi);
    const QPointF centre = QRectF(rect()).center();
    // Example: centre (200, 400), focus (300, 400), no offset, scale 1 to 2. The offset becomes
    // 100 - 100 * 2 = -100 in x, which leaves the focused point in place. Without a focus the
    // formula only stretches the present offset by next / m_scale.
    const QPointF f = focus.value_or(centre);
    // Keep the picture point under the focus where it is.
    m_offset = (f - centre) - (f - centre - m_offset) * (next / m_scale);
    // Set after the offset, which needs the ratio of the new scale to the old one.
    m_scale = next;
    // At 1.0 or less the whole picture is visible, so any shift is dropped and it returns to the
    // centre; the focus has no effect there.
    if (m_scale <= 1.0)
        m_offset = QPointF();
    update();
}

bool AvatarZoomView::isAnimating() const
{
    return m_zoom->state() == QAbstractAnimation::Running;
}

void AvatarZoomView::handleDoubleTap(QPointF position)
{
    accountPrint(QStringLiteral("_handleDoubleTap"));
    // The old listener holds the previous tap's position. Left connected, it would call setScale()
    // for each value as well, about the wrong point.
    QObject::disconnect(m_zoomListener);
    m_zoom->stop();
    const double begin = m_scale;
    // The tolerance absorbs rounding: 1.005 still counts as the initial scale and goes to 3.0,
    // while 1.5 and 0.8 both go back to 1.0.
    const double end = std::abs(begin - 1.0) < 0.01 ? kMaxScale : 1.0;
    m_zoom->setStartValue(begin);
    m_zoom->setEndValue(end);
    m_zoomListener = connect(m_zoom, &QVariantAnimation::valueChanged, this,
                             [this, position](const QVariant &value) { setScale(value.toDouble(), position); });
    m_zoom->start();
}

void AvatarZoomView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fitted(), m_image);
}

void AvatarZoomView::mouseDoubleClickEvent(QMouseEvent *event)
{
    handleDoubleTap(event->position());
}

void AvatarZoomView::mousePressEvent(QMouseEvent *event)
{
    // The drag is measured from here, so the first move does not jump by the distance from an
    // earlier drag.
    m_last = event->position();
}

void AvatarZoomView::mouseMoveEvent(QMouseEvent *event)
{
    // A picture that fits is not draggable, but m_last is followed all the same: if the wheel
    // enlarges it in mid-drag, the next move counts only its own distance.
    if (m_scale > 1.0) {
        m_offset += event->position() - m_last;
        update();
    }
    m_last = event->position();
}

void AvatarZoomView::wheelEvent(QWheelEvent *event)
{
    // One usual wheel notch is 120 units, so it multiplies the scale by 1.1 or 0.9. The steps are
    // relative: one in and one out from 1.0 gives 0.99, not exactly 1.0.
    const double step = event->angleDelta().y() / 1200.0;
    setScale(m_scale * (1.0 + step), event->position());
}

AccountAvatarModifyWidget::AccountAvatarModifyWidget(std::optional<QString> url, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("avatarPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#avatarPage{background:#000000;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    CommonTextAppBarOptions options;
    options.dark = true;
    column->addWidget(buildCommonTextAppBar(QStringLiteral("头像"), options, this));

    auto *body = new QWidget(this);
    auto *layers = new QVBoxLayout(body);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(0);
    m_picture = new AvatarZoomView(body);
    layers->addWidget(m_picture, 1);
    // Keeps a strip below the picture free, so the picture is centred in the space above it and
    // not on the page.
    layers->addSpacing(110_h);
    column->addWidget(body, 1);

    // Built but never shown: the page offers no way to change the avatar.
    auto *change = new QPushButton(QStringLiteral("修改"), body);
    change->setObjectName(QStringLiteral("avatarChange"));
    change->setFixedSize(80_w, 28_h);
    change->setFont(makeFont(14_sp));
    change->setStyleSheet(QStringLiteral(
        "QPushButton{color:#109DFF;background:transparent;border:1px solid #109DFF;border-radius:8px;}"));
    change->hide();
    connect(change, &QPushButton::clicked, this, &AccountAvatarModifyWidget::popPhotoChoose);

    // Comes last because it clears m_picture at once, which must exist by then. A missing address
    // is passed as an empty one.
    showNetworkPicture(url.value_or(QString()));
}

void AccountAvatarModifyWidget::showNetworkPicture(const QString &url)
{
    // From here on, answers and retries of earlier loads no longer match and are ignored. The old
    // picture is cleared right away, not when the new one arrives.
    const int load = ++m_load;
    m_picture->setImage(QImage());
    if (StringUtil::isNetworkURL(url))
        fetchPicture(url, load, kRetries);
    // Anything else loads nothing: the page stays black.
}

void AccountAvatarModifyWidget::setRetryDelayMs(int ms)
{
    s_avatarRetryDelayMs = ms;
}

void AccountAvatarModifyWidget::fetchPicture(const QString &url, int load, int retriesLeft)
{
    // Through none of a client's stages: the avatar address (the account's own or the area's
    // default) names any host, which must not receive the account's tokens.
    RequestOptions request =
        HttpTransfer::fetchRequest(QUrl(url).toString(QUrl::FullyEncoded), kAvatarIdleMs, kAvatarLimitBytes);
    request.cancelToken = m_work.token();
    m_work.start(HttpTransfer::fetch(request), [this, url, load, retriesLeft](HttpOutcome outcome) {
        // Another picture was asked for while this request ran.
        if (m_load != load)
            return;
        const RawResponse *answer = std::get_if<RawResponse>(&outcome);
        // A failed request becomes empty bytes, which decode to a null image. Network failures and
        // bodies that are no picture therefore share the one retry path below.
        const QByteArray bytes = answer ? answer->body : QByteArray();
        // Twice the screen size leaves some detail for zooming in. It is worked out here so that
        // the worker needs nothing but copied values.
        const QSize limit = kit::ScreenUtil::screenSize() * 2;
        // Decoded off the UI thread; the answer is dropped when the page or the load is gone.
        auto *watcher = new QFutureWatcher<QImage>(this);
        // Connected before setFuture(), so that a quick decode cannot finish unnoticed. The
        // watcher is a child of the page: if the page goes, this handler goes with it.
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url, load, retriesLeft] {
            watcher->deleteLater();
            const QImage image = watcher->result();
            // Checked again, since the picture may have been replaced during the decode.
            if (m_load != load)
                return;
            if (!image.isNull()) {
                m_picture->setImage(image);
                emit pictureChanged();
            } else if (retriesLeft > 0) {
                // The retry keeps the load number, so it remains part of the same load. With the
                // page as context, the timer does nothing once the page is destroyed. After the
                // last failed try the view stays empty and pictureChanged() is not emitted.
                QTimer::singleShot(s_avatarRetryDelayMs, this, [this, url, load, retriesLeft] {
                    if (m_load == load)
                        fetchPicture(url, load, retriesLeft - 1);
                });
            }
        });
        // Captures by value only: the decode may outlive the page, so it must not touch any
        // member.
        watcher->setFuture(QtConcurrent::run([bytes, limit] {
            QBuffer buffer;
            // Must come before open(): QBuffer refuses new data while it is open.
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            return decode(reader, limit);
        }));
    });
}

void AccountAvatarModifyWidget::showLocalPicture(const QString &path)
{
    // Ends the claim of a network load still under way, which would otherwise replace the local
    // picture when it arrives.
    ++m_load;
    QImageReader reader(path);
    m_picture->setImage(decode(reader, kit::ScreenUtil::screenSize() * 2));
    emit pictureChanged();
}

void AccountAvatarModifyWidget::popPhotoChoose()
{
    DialogRoute::Options options;
    options.barrierColor = 0x80000000;
    options.durationMs = 200;
    QPointer<DialogRoute> route = DialogRoute::open(new PhotoChooseSheet(window()), options);
    if (!route)
        return;
    QPointer<AccountAvatarModifyWidget> self(this);
    connect(route, &DialogRoute::closed, this, [self](const QVariant &answer) {
        if (!self)
            return;
        // The numbers are the sheet's answers. Cancel and a press beside the items match neither
        // branch, so nothing happens.
        if (answer.toInt() == 1)
            self->openCamera();
        else if (answer.toInt() == 2)
            self->m_work.start(self->openPhotoSelector());
    });
}

void AccountAvatarModifyWidget::openCamera()
{
    // This platform has no camera: taking a photo always comes back empty.
    accountPrint(QStringLiteral("take photo ") + QStringLiteral("null"));
}

// True only for a plain grant. Where asking again would not help, the user is pointed to the
// system settings instead.
QCoro::Task<bool> AccountAvatarModifyWidget::askPermission()
{
    QPointer<AccountAvatarModifyWidget> self(this);
    const platform::PermissionStatus status =
        co_await platform::PermissionService::instance().request(platform::Permission::storage);
    if (!self)
        co_return false;
    // The status that calls for the settings differs: permanently denied on Android, limited on
    // iOS. On other platforms this is false, and a refusal ends quietly without a prompt.
    const bool forGood = platform::Platform::isAndroid()
                             ? status == platform::PermissionStatus::permanentlyDenied
                             : platform::Platform::isIOS() && status == platform::PermissionStatus::limited;
    if (forGood) {
        QPointer<DialogRoute> prompt = DialogRoute::open(
            new CommonPromptWidget(QStringLiteral("提示"), QStringLiteral("请在设置中打开访问照片以完成此次上传或发送"),
                                   QStringLiteral("确定"), QStringLiteral("取消")),
            DialogRoute::Options{});
        if (!prompt)
            co_return false;
        const QVariant answer = co_await prompt->result();
        // A prompt closed in some other way may answer with no bool, which counts as a no.
        if (answer.typeId() == QMetaType::Bool && answer.toBool())
            platform::PermissionService::instance().openAppSettings();
        // False even when the settings were opened: nothing waits for the user to come back, so
        // the photo has to be chosen again.
        co_return false;
    }
    co_return status == platform::PermissionStatus::granted;
}

QCoro::Task<void> AccountAvatarModifyWidget::openPhotoSelector()
{
    QPointer<AccountAvatarModifyWidget> self(this);
    const bool granted = co_await askPermission();
    if (!self || !granted)
        co_return;
    // The platform's picker: a file dialog for one image, answered through its signals.
    auto *dialog =
        new QFileDialog(this, QString(), QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    dialog->setObjectName(QStringLiteral("photoPicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing, but only once control is back in the event loop, so
    // its selection can still be read here.
    connect(dialog, &QFileDialog::finished, this, [self, dialog](int code) {
        CustomLoading::dismiss();
        if (!self)
            return;
        const QStringList files = code == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        // A cancelled dialog leaves the list empty and stops here too.
        if (files.size() == 1 && isFileExist(files.first()))
            self->m_work.start(self->toCrop(files.first()));
    });
    // Returns at once. This coroutine ends here, and the crop is started later from the handler
    // above.
    dialog->open();
}

QCoro::Task<void> AccountAvatarModifyWidget::toCrop(QString path)
{
    QPointer<AccountAvatarModifyWidget> self(this);
    kit::Navigator *navigator = Global::currentState();
    if (!navigator)
        co_return;
    const int id = navigator->push(new AccountAvatarCropWidget(path), QString());
    if (id == 0)
        co_return;
    const QVariant result = co_await navigator->waitForPop(id);
    // A crop page left without a result gives no string, and the present picture stays.
    if (!self || result.typeId() != QMetaType::QString)
        co_return;
    const QString text = result.toString();
    // The crop page may answer with a network address or a local path; text that is neither
    // changes nothing.
    if (StringUtil::isNetworkURL(text))
        showNetworkPicture(text);
    else if (isFileExist(text))
        showLocalPicture(text);
}

void openAvatarPage(const std::optional<QString> &url)
{
    kit::Navigator *navigator = Global::currentState();
    if (!navigator)
        return;
    auto *page = new AccountAvatarModifyWidget(url);
    // Fades in; the effect goes once the page is fully shown.
    auto *fade = new QGraphicsOpacityEffect(page);
    // Transparent before the page is pushed, so it does not flash up in full before the fade
    // starts.
    fade->setOpacity(0);
    page->setGraphicsEffect(fade);
    auto *animation = new QPropertyAnimation(fade, "opacity", page);
    animation->setDuration(300);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Clearing the effect also deletes it. If it stayed, each repaint during a zoom or drag would
    // still be drawn through it.
    QObject::connect(animation, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    navigator->push(page, QString());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
