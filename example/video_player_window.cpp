#include "video_player_window.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

VideoPlayerWindow::VideoPlayerWindow(const QString &name, const QString &url, Reply reply)
    : m_player(new QMediaPlayer(this)), m_reply(std::move(reply))
{
    setObjectName(QStringLiteral("demoVideoPlayer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *video = new QVideoWidget(this);
    layout->addWidget(video);
    m_player->setVideoOutput(video);
    m_player->setAudioOutput(new QAudioOutput(this));
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            answer(true, std::nullopt);
        else if (status == QMediaPlayer::InvalidMedia)
            answer(false, QStringLiteral("无法播放该视频"));
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) { answer(false, text); });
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
