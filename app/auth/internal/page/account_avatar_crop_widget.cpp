/*
 * Lets the user pick a square of a picture and turns it into a JPEG file, which is then uploaded.
 * The editor keeps m_shown and m_frame in widget pixels, while cropRect and setCropRect convert to
 * and from picture pixels. On "完成" the page takes that rectangle, decodes the editor's raw bytes
 * again, cuts and encodes them, writes the file and awaits the upload. It closes with the uploaded
 * address, or with the local path when the upload gave none. Both decodes must go through
 * readPicture, or the rectangle would not fit the picture it is applied to.
 */
#include "auth/internal/page/account_avatar_crop_widget.h"

#include <core/qob/qob_upload_manager.h>
#include <widget/global.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/screen_util.h>
#include <platform/app_paths.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

using namespace WidgetStyle;

namespace {
constexpr int kTouchTolerance = 20;
constexpr qreal kMinFrame = 40;
const QColor kPageColor(0x22, 0x22, 0x22);

QImage readPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so width, height and pixels are those the user
    // sees on screen.
    reader.setAutoTransform(true);
    return reader.read();
}

// The page that shows this widget is the navigator's top one: pop it with the result.
void closePage(QWidget *page, const QVariant &result)
{
    kit::Navigator *navigator = Global::currentState();
    if (navigator && navigator->currentWidget() == page)
        navigator->maybePop(result);
}
}  // namespace

AvatarCropEditor::AvatarCropEditor(const QString &path, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cropEditor"));
    QFile file(path);
    // A file that cannot be opened leaves the bytes empty and the picture null; the editor then
    // paints just its background and cropRect answers none.
    if (file.open(QIODevice::ReadOnly))
        m_raw = file.readAll();
    m_image = readPicture(m_raw);
    // Moves arrive only while a button is down, so mouseMoveEvent can count on m_last and m_drag
    // having been set by a press.
    setMouseTracking(false);
}

// Starts afresh on every resize: a frame the user had moved goes back to the largest centred
// square. A 4000x3000 picture in a free area of 400x600 is shown at 400x300, and its frame is
// 300x300, 50 in from the picture's left edge.
void AvatarCropEditor::layoutPicture()
{
    m_shown = QRectF();
    m_frame = QRectF();
    if (m_image.isNull())
        return;
    const QRectF area = QRectF(rect()).adjusted(12_w, 110_h, -12_w, -110_h);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QSizeF size = m_image.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    m_shown = QRectF(QPointF(0, 0), size);
    m_shown.moveCenter(area.center());
    const qreal side = std::min(m_shown.width(), m_shown.height());
    m_frame = QRectF(0, 0, side, side);
    m_frame.moveCenter(m_shown.center());
}

void AvatarCropEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPicture();
}

std::optional<QRect> AvatarCropEditor::cropRect() const
{
    if (m_shown.isEmpty() || m_frame.isEmpty())
        return std::nullopt;
    // Picture pixels per widget pixel. A picture 4000 wide shown at 400 gives 10, so a frame 300
    // wide and 50 in from the left becomes a side of 3000 at x 500.
    const qreal scale = m_image.width() / m_shown.width();
    // The side is limited first: the upper bounds for x and y below are then never negative, and
    // rounding cannot push the square past the picture's edge.
    const int side =
        std::clamp(int(std::lround(m_frame.width() * scale)), 1, std::min(m_image.width(), m_image.height()));
    const int x = std::clamp(int(std::lround((m_frame.left() - m_shown.left()) * scale)), 0, m_image.width() - side);
    const int y = std::clamp(int(std::lround((m_frame.top() - m_shown.top()) * scale)), 0, m_image.height() - side);
    return QRect(x, y, side, side);
}

// Has no effect until the picture has been laid out, and a later resize replaces the frame. The
// shorter side counts, so 600x400 becomes a 400 square at the same top left corner, before
// clampFrame adjusts it.
void AvatarCropEditor::setCropRect(const QRect &imageRect)
{
    if (m_shown.isEmpty())
        return;
    const qreal scale = m_shown.width() / m_image.width();
    const qreal side = std::min(imageRect.width(), imageRect.height()) * scale;
    m_frame = QRectF(m_shown.left() + imageRect.left() * scale, m_shown.top() + imageRect.top() * scale, side, side);
    clampFrame();
    update();
}

void AvatarCropEditor::clampFrame()
{
    const qreal maxSide = std::min(m_shown.width(), m_shown.height());
    // A picture shown smaller than kMinFrame lowers the minimum to its own shorter side, because
    // std::clamp needs its lower bound not to exceed the upper one. The width alone decides the
    // side, and the size is settled before the position, whose limits depend on it.
    const qreal side = std::clamp(m_frame.width(), std::min(kMinFrame, maxSide), maxSide);
    m_frame.setSize(QSizeF(side, side));
    m_frame.moveLeft(std::clamp(m_frame.left(), m_shown.left(), m_shown.right() - side));
    m_frame.moveTop(std::clamp(m_frame.top(), m_shown.top(), m_shown.bottom() - side));
}

void AvatarCropEditor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kPageColor);
    if (m_image.isNull() || m_shown.isEmpty())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(m_shown, m_image);
    // The mask outside the frame.
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath inside;
    inside.addRect(m_frame);
    QColor mask = kPageColor;
    mask.setAlphaF(m_pressed ? 0.9 : 0.2);
    p.fillPath(outside.subtracted(inside), mask);
    // Frame lines and thirds.
    QColor line(255, 255, 255);
    line.setAlphaF(0.4);
    p.setPen(QPen(line, 0.3));
    p.drawRect(m_frame);
    for (int i = 1; i < 3; ++i) {
        const qreal x = m_frame.left() + m_frame.width() * i / 3;
        const qreal y = m_frame.top() + m_frame.height() * i / 3;
        p.drawLine(QPointF(x, m_frame.top()), QPointF(x, m_frame.bottom()));
        p.drawLine(QPointF(m_frame.left(), y), QPointF(m_frame.right(), y));
    }
    // Corner marks, 19 long and 3 thick, on the frame's outside.
    const qreal len = 19_w;
    const qreal thick = 3_w;
    const QRectF f = m_frame;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF corners[] = {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight()};
    for (const QPointF &c : corners) {
        // sx and sy point away from the frame, so outer lies one thickness outside the corner in
        // both directions. Taking a top left corner at (100,100) with thickness 3 and length 19,
        // outer is (97,97) and the two bars span (97,97) to (116,100) and (97,97) to (100,116).
        const qreal sx = c.x() == f.left() ? -1 : 1;
        const qreal sy = c.y() == f.top() ? -1 : 1;
        const QPointF outer(c.x() + sx * thick, c.y() + sy * thick);
        // At the right and bottom corners the second point lies left of or above the first, so the
        // rectangle must be normalized to have a positive size.
        p.drawRect(QRectF(outer, QPointF(outer.x() - sx * len, c.y())).normalized());
        p.drawRect(QRectF(outer, QPointF(c.x(), outer.y() - sy * len)).normalized());
    }
}

void AvatarCropEditor::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_last = event->position();
    const auto near = [&](QPointF c) { return QLineF(c, m_last).length() <= kTouchTolerance; };
    // Corners are tested before the inside because their touch circles reach into the frame; the
    // other way round, a press just inside a corner would move the frame instead of resizing it.
    if (near(m_frame.topLeft()))
        m_drag = Drag::topLeft;
    else if (near(m_frame.topRight()))
        m_drag = Drag::topRight;
    else if (near(m_frame.bottomLeft()))
        m_drag = Drag::bottomLeft;
    else if (near(m_frame.bottomRight()))
        m_drag = Drag::bottomRight;
    else if (m_frame.contains(m_last))
        m_drag = Drag::move;
    else
        m_drag = Drag::none;
    update();
}

void AvatarCropEditor::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF d = event->position() - m_last;
    // Steps are measured from the previous event, even when the frame is held at an edge, so it
    // follows at once when the pointer turns back.
    m_last = event->position();
    const qreal maxSide = std::min(m_shown.width(), m_shown.height());
    // A corner drag resizes about the opposite corner, keeping the frame square.
    const auto resize = [&](qreal grow, QPointF anchor, bool left, bool top) {
        const qreal side = std::clamp(m_frame.width() + grow, std::min(kMinFrame, maxSide), maxSide);
        m_frame = QRectF(left ? anchor.x() - side : anchor.x(), top ? anchor.y() - side : anchor.y(), side, side);
    };
    switch (m_drag) {
        case Drag::none:
            return;
        case Drag::move:
            m_frame.translate(d);
            break;
        case Drag::topLeft:
            // Outward is up and left here, hence the minus sign, and the two directions are
            // averaged into one growth. Dragging by (-10,-6) gives 8, so a side of 300 becomes
            // 308. The other corners differ just in which direction counts as outward.
            resize(-(d.x() + d.y()) / 2, m_frame.bottomRight(), true, true);
            break;
        case Drag::topRight:
            resize((d.x() - d.y()) / 2, m_frame.bottomLeft(), false, true);
            break;
        case Drag::bottomLeft:
            resize((d.y() - d.x()) / 2, m_frame.topRight(), true, false);
            break;
        case Drag::bottomRight:
            resize((d.x() + d.y()) / 2, m_frame.topLeft(), false, false);
            break;
    }
    // The resize limits the side but not the position: a corner pulled past the picture's edge
    // leaves the frame partly outside, and this shifts it back, the anchored corner included.
    clampFrame();
    update();
}

void AvatarCropEditor::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
    m_drag = Drag::none;
    update();
}

AccountAvatarCropWidget::AccountAvatarCropWidget(QString path, QWidget *parent)
    : QWidget(parent), m_path(std::move(path))
{
    setObjectName(QStringLiteral("avatarCropPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#avatarCropPage{background:#222222;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_editor = new AvatarCropEditor(m_path, this);
    column->addWidget(m_editor, 1);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("cropBar"));
    bar->setFixedHeight(72_h);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(15_w, 10_h, 15_w, 0);
    row->setAlignment(Qt::AlignTop);
    const auto button = [bar](const char *name, const QString &text) {
        auto *b = new QPushButton(text, bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(makeFont(16_sp, 700));
        b->setFixedHeight(30_h);
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("QPushButton{color:#FFFFFF;background:transparent;border:none;padding:0;}"));
        return b;
    };
    QPushButton *cancel = button("cropCancel", QStringLiteral("取消"));
    QPushButton *done = button("cropDone", QStringLiteral("完成"));
    row->addWidget(cancel, 0, Qt::AlignLeft | Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(done, 0, Qt::AlignRight | Qt::AlignTop);
    column->addWidget(bar);

    connect(cancel, &QPushButton::clicked, this, [this] { closePage(this, QVariant()); });
    connect(done, &QPushButton::clicked, this, [this] { m_work.start(saveCropImage()); });
}

std::optional<QByteArray> AccountAvatarCropWidget::cropImageDataWithNativeLibrary(const AvatarCropEditor &editor)
{
    const std::optional<QRect> crop = editor.cropRect();
    if (!crop)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    QImage picture = readPicture(editor.rawBytes());
    if (picture.isNull())
        return std::nullopt;
    // The copy is skipped when the frame covers the whole picture.
    if (*crop != picture.rect())
        picture = picture.copy(*crop);
    // JPEG has no transparency: see-through parts become white rather than black.
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, picture);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool written = flat.save(&buffer, "JPG", 95);
    accountPrint(QStringLiteral("Crop photo cost ") + QString::number(timer.elapsed()) +
                 QStringLiteral("ms ：total time"));
    if (!written || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

QString AccountAvatarCropWidget::cropsFolder(const QString &baseDir)
{
    return QDir(baseDir).filePath(QStringLiteral("Pictures/nas/crops"));
}

std::optional<QString> AccountAvatarCropWidget::saveToLocalFile(const QByteArray &bytes, const QString &baseDir)
{
    // The time alone could repeat within a millisecond, so a UUID is added. Hashing turns the
    // text, with its spaces and colons, into 32 hex digits that suit a file name.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss zzz")) +
                          QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The file holds JPEG, so it is named as one.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(stamp.toUtf8(), QCryptographicHash::Md5).toHex()) +
        QStringLiteral(".jpg");
    const QString folder = cropsFolder(baseDir);
    const QString path = QDir(folder).filePath(name);
    // An empty base must be refused before mkpath, as the folder would otherwise be created
    // relative to the working directory.
    if (baseDir.isEmpty() || !QDir().mkpath(folder)) {
        accountPrint(QStringLiteral("saveCropFile failure"), QStringLiteral("no folder for ") + folder);
        return std::nullopt;
    }
    QFile::remove(path);
    QFile file(path);
    // Writes are buffered, so a full disk may show only at the flush; a short write counts as a
    // failure too. Whatever was written by then is removed, so no partial picture stays behind.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        accountPrint(QStringLiteral("saveCropFile failure"), file.errorString());
        file.close();
        QFile::remove(path);
        return std::nullopt;
    }
    file.close();
    accountPrint(QStringLiteral("saveCropFile success path: ") + path);
    return path;
}

QCoro::Task<void> AccountAvatarCropWidget::saveCropImage()
{
    // A second press while a save is running is ignored. The flag is cleared again wherever the
    // page lives on.
    if (m_saving)
        co_return;
    m_saving = true;
    // The page may be destroyed during the upload, so no member may be touched after the await
    // until this has been checked.
    QPointer<AccountAvatarCropWidget> self(this);
    WindowMx::showLoading();
    const std::optional<QByteArray> bytes = cropImageDataWithNativeLibrary(*m_editor);
    const std::optional<QString> file =
        bytes ? saveToLocalFile(*bytes, platform::AppPaths::documentsDir()) : std::nullopt;
    if (!file) {
        // Nothing to keep: the page stays open and the user may try again or leave.
        WindowMx::hideLoading();
        m_saving = false;
        emit saveFinished(QVariant());
        co_return;
    }
    const QString localPath = *file;
    const QString address = co_await QobUploadManager::shared().uploadLocal(localPath);
    // Comes before the check of self because the loading indicator is not part of the page and has
    // to go even when the page is gone.
    WindowMx::hideLoading();
    if (!self)
        co_return;
    QVariant result = localPath;
    // Once uploaded, the local copy is no longer needed; without an address it is kept, because
    // its path is the result.
    if (!address.isEmpty()) {
        QFile::remove(localPath);
        result = address;
    }
    m_saving = false;
    // Listeners hear of the result before the page is asked to close.
    emit saveFinished(result);
    closePage(this, result);
}
