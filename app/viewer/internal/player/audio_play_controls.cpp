/*
 * Lays out the seek bar, the two times and the three buttons, and keeps no playback logic of its
 * own. State comes in through display(), and what the user does goes out as signals for the owning
 * page to act on. The only state kept is whether the middle button shows pause; when that flips,
 * the button is replaced as a whole.
 */
#include "viewer/internal/player/audio_play_controls.h"

#include <vmodel/audio_play_wrap.h>
#include <widget/button/common_state_image.h>
#include <widget/package_asset_image.h>
#include <widget/seekbar/custom_seek_bar.h>

#include <kit/screen_util.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Key 0 is the picture at rest, key 1 the pressed one, so a name needs both files: "prev" reads
// ic_audio_prev_normal.png and ic_audio_prev_press.png. The ratio is handed on with the logical
// size for the density of the screen.
QMap<int, QPixmap> audioButtonImages(const QString &name, QSize size, qreal ratio)
{
    const QString base = QStringLiteral("assets/images/audio/ic_audio_") + name;
    return {{0, PackageAssetImage(base + QStringLiteral("_normal.png")).pixmap(size, Qt::KeepAspectRatio, ratio)},
            {1, PackageAssetImage(base + QStringLiteral("_press.png")).pixmap(size, Qt::KeepAspectRatio, ratio)}};
}

// The caller chooses the side the text sticks to; vertically it is centred in both labels.
QLabel *audioTimeLabel(const QString &objectName, Qt::Alignment alignment, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setPixelSize(kit::ScreenUtil::sp(14));
    font.setWeight(QFont::Normal);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #109DFF;"));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}
}  // namespace

AudioPlayControls::AudioPlayControls(QWidget *parent)
    : QWidget(parent)
    , m_seek(new CustomSeekBar(CustomSeekBar::Style{QColor(0xF5, 0xF5, 0xF5), QColor(0x10, 0x9D, 0xFF),
                                                    QColor(0x10, 0x9D, 0xFF), double(kit::ScreenUtil::h(4)),
                                                    double(kit::ScreenUtil::r(2)), double(kit::ScreenUtil::h(9))},
                               0, this))
    , m_position(audioTimeLabel(QStringLiteral("audioPosition"), Qt::AlignLeft, this))
    , m_total(audioTimeLabel(QStringLiteral("audioTotal"), Qt::AlignRight, this))
    , m_buttons(new QWidget(this))
{
    m_seek->setObjectName(QStringLiteral("audioSeekBar"));
    m_seek->setFixedHeight(kit::ScreenUtil::h(22));
    // Both signals are passed on unchanged as a fraction. The controls don't know the duration, so
    // turning the fraction into a position is up to the page.
    connect(m_seek, &CustomSeekBar::valueChanged, this, &AudioPlayControls::seekDragged);
    connect(m_seek, &CustomSeekBar::stopTrackingTouch, this, &AudioPlayControls::seekReleased);

    auto *seekRow = new QHBoxLayout;
    seekRow->setContentsMargins(kit::ScreenUtil::w(24), kit::ScreenUtil::h(20), kit::ScreenUtil::w(24), 0);
    seekRow->addWidget(m_seek);
    auto *timeRow = new QHBoxLayout;
    timeRow->setContentsMargins(kit::ScreenUtil::w(30), 0, kit::ScreenUtil::w(30), 0);
    m_position->setFixedHeight(kit::ScreenUtil::h(16));
    m_total->setFixedHeight(kit::ScreenUtil::h(16));
    timeRow->addWidget(m_position);
    // Takes up the free width and so pushes the elapsed time to the left end and the total to the
    // right.
    timeRow->addStretch(1);
    timeRow->addWidget(m_total);

    // Installed on m_buttons itself, which is how setPlayImages() finds the row again later.
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, kit::ScreenUtil::h(16));
    buttons->setSpacing(kit::ScreenUtil::w(41));
    // The outer two stay for the life of the controls and need no member; the middle one is kept
    // in m_play because it gets replaced.
    CommonStateImage *prev = makeButton(QStringLiteral("prev"), QStringLiteral("audioPrev"),
                                        QSize(kit::ScreenUtil::w(24), kit::ScreenUtil::h(21)));
    CommonStateImage *next = makeButton(QStringLiteral("next"), QStringLiteral("audioNext"),
                                        QSize(kit::ScreenUtil::w(24), kit::ScreenUtil::h(21)));
    buttons->addWidget(prev, 0, Qt::AlignVCenter);
    m_play = makeButton(QStringLiteral("play"), QStringLiteral("audioPlay"),
                        QSize(kit::ScreenUtil::w(58), kit::ScreenUtil::h(58)));
    buttons->addWidget(m_play, 0, Qt::AlignVCenter);
    buttons->addWidget(next, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::ScreenUtil::h(9));
    column->addLayout(seekRow);
    column->addLayout(timeRow);
    column->addWidget(m_buttons, 0, Qt::AlignHCenter);
}

// The name picks both the pictures and the signal, and a name other than "prev" or "next" reports
// playTapped. m_buttons has to exist already, since it becomes the parent.
CommonStateImage *AudioPlayControls::makeButton(const QString &name, const QString &objectName, QSize size)
{
    std::function<void()> tap;
    if (name == QStringLiteral("prev"))
        tap = [this] { emit prevTapped(); };
    else if (name == QStringLiteral("next"))
        tap = [this] { emit nextTapped(); };
    else
        tap = [this] { emit playTapped(); };
    auto *button = new CommonStateImage(audioButtonImages(name, size, devicePixelRatioF()), size, tap, m_buttons);
    button->setObjectName(objectName);
    button->setFixedSize(size);
    return button;
}

void AudioPlayControls::setPlayImages(bool playing)
{
    // CommonStateImage holds its images for life: a new button takes the old one's place.
    QLayout *row = m_buttons->layout();
    const QSize size(kit::ScreenUtil::w(58), kit::ScreenUtil::h(58));
    // The same signal is sent in both looks: whether a tap means play or pause is decided by the
    // page from the player's state.
    auto *button = new CommonStateImage(
        audioButtonImages(playing ? QStringLiteral("pause") : QStringLiteral("play"), size, devicePixelRatioF()), size,
        [this] { emit playTapped(); }, m_buttons);
    // Keeps the name of the button it replaces, so a lookup by name works in either state.
    button->setObjectName(QStringLiteral("audioPlay"));
    button->setFixedSize(size);
    // replaceWidget() puts the new button into the same place between the outer two and hands back
    // the old layout item, which now belongs to the caller. Deleting that item leaves the old
    // button itself alive.
    delete row->replaceWidget(m_play, button);
    // The old button lives on until the event loop deletes it and has left the layout, so it must
    // be hidden or it would stay visible in its old spot.
    m_play->hide();
    // Deferred, because this may run inside the old button's own tap, where deleting it at once
    // would destroy the handler being executed.
    m_play->deleteLater();
    m_play = button;
}

void AudioPlayControls::display(double progress, std::optional<qint64> position, std::optional<qint64> total,
                                bool playing)
{
    m_seek->setValue(progress);
    m_position->setText(audioTimeText(position));
    m_total->setText(audioTimeText(total));
    // display() is called again and again during playback, and replacing the button each time
    // would tear it away under a press. m_playing starts as false, which matches the play picture
    // made in the constructor, so a first call with false replaces nothing.
    if (playing != m_playing) {
        m_playing = playing;
        setPlayImages(playing);
    }
}
