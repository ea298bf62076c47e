#pragma once

#include "platform/platform_export.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace platform {

enum class AudioPlayerState { stopped, playing, paused, completed };

/**
 * The phone's audio player: one source at a time, from a local path or an HTTP address. Reports
 * what it accepted as state events; a failing source reports the state stopped and then the error
 * text; the end of a source reports the state completed and then the completion. Without a sound
 * card it plays to a silent sink with the same timing. Positions and durations are milliseconds.
 */
class NAS_PLATFORM_EXPORT AudioPlayer : public QObject
{
    Q_OBJECT
public:
    explicit AudioPlayer(QObject *parent = nullptr);
    ~AudioPlayer() override;

    // Loads the source and starts it: 1 when it started, 0 when it could not be loaded.
    QCoro::Task<int> play(QString url, bool isLocal);
    QCoro::Task<int> pause();
    QCoro::Task<int> resume();
    QCoro::Task<int> seek(qint64 positionMs);
    qint64 currentPosition() const;
    qint64 duration() const;
    // Stops and drops the source; the player takes no new source afterwards.
    void release();

signals:
    void stateChanged(platform::AudioPlayerState state);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void completed();
    void seekCompleted();
    void error(const QString &message);

private:
    struct Start;
    void settleStart(int answer);
    void reportStopped();

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    // The start under way, resolved exactly once (loaded, failed, replaced or destroyed).
    std::shared_ptr<Start> m_start;
    bool m_failed = false;
    // The source played to its end: the stop that comes with it is no stop of its own.
    bool m_ended = false;
    bool m_released = false;
};

}  // namespace platform
