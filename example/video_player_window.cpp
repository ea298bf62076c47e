#include "video_player_window.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMediaPlayer>
#include <QPainter>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace {
constexpr const char *kCannotPlay = "暂不支持播放";
}

VideoPlayerWindow::VideoPlayerWindow(const QString &name, const QString &url, Reply reply)
    : m_player(new QMediaPlayer(this)), m_reply(std::move(reply))
{
    setObjectName(QStringLiteral("demoVideoPlayer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(name);
    auto *sink = new QVideoSink(this);
    connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (!frame.isValid())
            return;
        m_frame = frame.toImage();
        update();
    });
    m_player->setVideoOutput(sink);
    m_player->setAudioOutput(new QAudioOutput(this));
    // The module shows the host's message to the user: its own Chinese text, never the player's
    // (an HTTP reason phrase such as "Bad Gateway"), which goes to the log.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            answer(true, std::nullopt);
        else if (status == QMediaPlayer::InvalidMedia)
            answer(false, QString::fromUtf8(kCannotPlay));
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        qWarning().noquote() << "demo host: the video did not play:" << text;
        answer(false, QString::fromUtf8(kCannotPlay));
    });
    resize(640, 360);
    m_player->setSource(QUrl(url));
    m_player->play();
}

void VideoPlayerWindow::answer(bool played, std::optional<QString> message)
{
    if (!m_reply)
        return;
    auto reply = std::exchange(m_reply, nullptr);
    reply(played, std::move(message));
    if (!played)
        close();
}

void VideoPlayerWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // The whole frame, as large as the window allows, centred.
    QRect target(QPoint(), m_frame.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}
