#pragma once

#include <http/request_scope.h>

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace platform {
class AudioPlayer;
enum class AudioPlayerState;
}  // namespace platform

enum class PlayState { init, playing, paused, completed, stop, error };
Q_DECLARE_METATYPE(PlayState)
// "PlayState." + the value's name, as the log lines show it.
QString playStateText(PlayState state);

// "mm:ss", or "hh:mm:ss" from one hour on, of whole seconds; empty for no value.
QString audioTimeText(std::optional<qint64> ms);

// What a start of a source came to.
enum class AudioLoadResult { started = 0, noNetwork = 2, pagerClosed = 4, noAddress = 5, refused = 6 };

/**
 * Process-wide: true once the online pager's model is gone, so a start that arrives late plays
 * nothing. The online model clears it when it is made; the local page clears it when it starts.
 */
class GlobalPlayState
{
public:
    static GlobalPlayState &instance();
    bool disposed = false;
};

/**
 * One audio source bound to its own platform player: a local path, or a NAS file whose address is
 * asked for anew before every start and resume. Re-publishes the player's position, duration and
 * state to the views (at most one set of view listeners, dropped by release()); a completion
 * after a player error is published as error and the wrap goes back to the start either way.
 * Times are milliseconds. Operations may overlap; each checks the wrap is still alive.
 */
class AudioPlayWrap : public QObject
{
    Q_OBJECT
public:
    // login: the user a NAS file is played for (none plays no NAS file).
    static AudioPlayWrap *init(bool isLocal, std::optional<NasFile> nasFile, std::optional<QString> url,
                               QPointer<LoginState> login, QObject *parent = nullptr);
    ~AudioPlayWrap() override;

    bool isLocal() const { return m_isLocal; }
    const std::optional<NasFile> &nasFile() const { return m_nasFile; }
    const std::optional<QString> &url() const { return m_url; }
    PlayState playState() const { return m_playState; }
    std::optional<qint64> duration() const { return m_duration; }
    std::optional<qint64> position() const { return m_position; }
    // position / duration; 0.0 until both were reported, and for a duration of 0.
    double progress() const;

    QCoro::Task<AudioLoadResult> load();
    QCoro::Task<> resume();
    // The player's answer, or -1 without touching it when not playing.
    QCoro::Task<int> pause();
    QCoro::Task<> seekPos(qint64 positionMs);
    QCoro::Task<> reset();
    // The views' callbacks: position and duration may be empty, state is required.
    void addListener(std::function<void()> onPosition, std::function<void()> onState, std::function<void()> onDuration);
    void release();
    // Ends the player; the wrap stays as a value holder.
    void dispose();

signals:
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void stateChanged(PlayState state);

private:
    AudioPlayWrap(bool isLocal, std::optional<NasFile> nasFile, std::optional<QString> url, QPointer<LoginState> login,
                  QObject *parent);
    QCoro::Task<bool> obtainAddress();
    void onPlayerState(platform::AudioPlayerState state);
    void onPlayerError(const QString &message);
    void onCompleted();

    const bool m_isLocal;
    std::optional<NasFile> m_nasFile;
    std::optional<QString> m_url;
    const QPointer<LoginState> m_login;
    QPointer<platform::AudioPlayer> m_player;
    std::optional<qint64> m_duration;
    std::optional<qint64> m_position;
    PlayState m_playState = PlayState::init;
    bool m_hasError = false;
    QList<QMetaObject::Connection> m_viewConnections;
    RequestScope m_work;
};
