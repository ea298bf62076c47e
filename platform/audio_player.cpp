/*
 * Wraps QMediaPlayer so that starting a source becomes a task answering 1 or 0, and translates the
 * player's signals into this class's own. play() sets the source and waits on the promise in
 * m_start, which settleStart() answers on the first of a loaded status, a failure, a newer play(),
 * release() or destruction. m_failed and m_ended keep a failure or an end from being reported a
 * second time as a plain stop.
 */
#include "platform/audio_player.h"

#include <QAudioOutput>
#include <QCoroFuture>
#include <QFuture>
#include <QMediaPlayer>
#include <QPromise>
#include <QTimer>
#include <QUrl>

namespace platform {

struct AudioPlayer::Start
{
    QPromise<int> promise;
    bool settled = false;
};

AudioPlayer::AudioPlayer(QObject *parent)
    : QObject(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferingMedia:
            case QMediaPlayer::BufferedMedia:
                // Buffering statuses can recur during playback; m_start is empty by then and the
                // call does nothing.
                settleStart(1);
                break;
            case QMediaPlayer::InvalidMedia:
                settleStart(0);
                break;
            case QMediaPlayer::EndOfMedia:
                m_ended = true;
                emit stateChanged(AudioPlayerState::completed);
                emit completed();
                break;
            default:
                break;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        settleStart(0);
        // One source reports one failure, however many errors follow; play() clears the flag for
        // the next source.
        if (m_failed)
            return;
        m_failed = true;
        emit stateChanged(AudioPlayerState::stopped);
        emit error(text.isEmpty() ? QStringLiteral("playback failed") : text);
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        // Playing again after the end clears the flag, so a later stop is reported as a stop.
        if (state != QMediaPlayer::StoppedState)
            m_ended = false;
        if (state == QMediaPlayer::PlayingState)
            emit stateChanged(AudioPlayerState::playing);
        else if (state == QMediaPlayer::PausedState)
            emit stateChanged(AudioPlayerState::paused);
        else
            // The player stops before it says why: an end of media reports completed instead.
            QTimer::singleShot(0, this, [this] { reportStopped(); });
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &AudioPlayer::durationChanged);
}

AudioPlayer::~AudioPlayer()
{
    // A play() still waiting is answered 0 and finds through its QPointer that this object is
    // gone.
    settleStart(0);
}

void AudioPlayer::reportStopped()
{
    // Runs from the event loop after the stop, by which time an end or error that came with it has
    // set its flag.
    if (m_failed || m_ended)
        return;
    emit stateChanged(AudioPlayerState::stopped);
}

void AudioPlayer::settleStart(int answer)
{
    if (!m_start || m_start->settled)
        return;
    // Empties m_start before answering, so code that reacts finds no pending start; the local
    // pointer keeps the promise alive until finish() returns.
    const std::shared_ptr<Start> start = std::move(m_start);
    start->settled = true;
    start->promise.addResult(answer);
    start->promise.finish();
}

QCoro::Task<int> AudioPlayer::play(QString url, bool isLocal)
{
    if (m_released)
        co_return 0;
    // An earlier play() still waiting gets 0 and so does not start the player for the replaced
    // source.
    settleStart(0);
    m_failed = false;
    m_ended = false;
    auto start = std::make_shared<Start>();
    start->promise.start();
    QFuture<int> answer = start->promise.future();
    // Must be in place before setSource(), since a status reported during that call would
    // otherwise find nothing to settle.
    m_start = start;
    m_player->setSource(isLocal ? QUrl::fromLocalFile(url) : QUrl(url));
    // A source that is already loaded may bring no new status signal, so it is accepted here; if a
    // signal has settled the start, this does nothing.
    if (m_player->mediaStatus() == QMediaPlayer::LoadedMedia)
        settleStart(1);
    // The object may be destroyed during the wait, so members may be used afterwards only if this
    // pointer is still set.
    const QPointer<AudioPlayer> self(this);
    const int started = co_await answer;
    if (!self)
        co_return 0;
    if (started == 1)
        m_player->play();
    co_return started;
}

QCoro::Task<int> AudioPlayer::pause()
{
    m_player->pause();
    co_return 1;
}

QCoro::Task<int> AudioPlayer::resume()
{
    if (m_released || m_player->source().isEmpty())
        co_return 0;
    m_player->play();
    co_return 1;
}

QCoro::Task<int> AudioPlayer::seek(qint64 positionMs)
{
    // Negative positions are clamped: -500 seeks to 0.
    m_player->setPosition(qMax<qint64>(0, positionMs));
    // Emitted from the event loop after seek() has returned, and dropped if this object is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { emit seekCompleted(); });
    co_return 1;
}

qint64 AudioPlayer::currentPosition() const
{
    return m_player->position();
}

qint64 AudioPlayer::duration() const
{
    return m_player->duration();
}

void AudioPlayer::release()
{
    // Set first, so that play() or resume() called from a slot during the stop already answers 0.
    m_released = true;
    settleStart(0);
    m_player->stop();
    m_player->setSource(QUrl());
}

}  // namespace platform
