/*
 * Wraps one platform audio player for one file, local or on the NAS, and translates its signals
 * into a play state, position and duration for listeners. load() runs the full chain of network
 * check, address, play, seek to zero and resume, while a local file skips the network check and
 * uses the address it was given. Player signals update the members, and listeners added through
 * addListener() are told of them. dispose() can take the player away during any wait, so the
 * coroutines check both the wrap and m_player before using the player again.
 */
#include "vmodel/audio_play_wrap.h"

#include <protocol/file_list_const/file_list_const.h>

#include <platform/audio_player.h>

namespace {
const QString kNoNetworkHint = QStringLiteral("网络不给力，请重试");
}

QString playStateText(PlayState state)
{
    switch (state) {
        case PlayState::init:
            return QStringLiteral("PlayState.init");
        case PlayState::playing:
            return QStringLiteral("PlayState.playing");
        case PlayState::paused:
            return QStringLiteral("PlayState.paused");
        case PlayState::completed:
            return QStringLiteral("PlayState.completed");
        case PlayState::stop:
            return QStringLiteral("PlayState.stop");
        case PlayState::error:
            return QStringLiteral("PlayState.error");
    }
    return QString();
}

QString audioTimeText(std::optional<qint64> ms)
{
    if (!ms)
        return QString();
    // Whole seconds, with negative times taken as zero. 3725999 ms gives 3725 s, so 1 hour, 62 %
    // 60 = 2 minutes and 5 seconds: "01:02:05". 65000 ms has no hours and gives "01:05".
    const qint64 s = qMax<qint64>(0, *ms / 1000);
    const qint64 hours = s / 3600;
    const qint64 minutes = (s / 60) % 60;
    const qint64 seconds = s % 60;
    if (hours > 0)
        return QString::asprintf("%02lld:%02lld:%02lld", hours, minutes, seconds);
    return QString::asprintf("%02lld:%02lld", minutes, seconds);
}

// Created on first use and shared by all pagers and wraps of the process.
GlobalPlayState &GlobalPlayState::instance()
{
    static GlobalPlayState s_instance;
    return s_instance;
}

AudioPlayWrap *AudioPlayWrap::init(bool isLocal, std::optional<NasFile> nasFile, std::optional<QString> url,
                                   QPointer<LoginState> login, QObject *parent)
{
    return new AudioPlayWrap(isLocal, std::move(nasFile), std::move(url), std::move(login), parent);
}

// The player is a child of the wrap and is connected before any source is given to it, so no
// signal of the first load is missed. Nothing plays until load() is called.
AudioPlayWrap::AudioPlayWrap(bool isLocal, std::optional<NasFile> nasFile, std::optional<QString> url,
                             QPointer<LoginState> login, QObject *parent)
    : QObject(parent)
    , m_isLocal(isLocal)
    , m_nasFile(std::move(nasFile))
    , m_url(std::move(url))
    , m_login(std::move(login))
    , m_player(new platform::AudioPlayer(this))
{
    connect(m_player, &platform::AudioPlayer::error, this, &AudioPlayWrap::onPlayerError);
    connect(m_player, &platform::AudioPlayer::durationChanged, this, [this](qint64 ms) {
        // A repeated report of the same duration is swallowed, so listeners hear only real
        // changes.
        if (m_duration && *m_duration == ms)
            return;
        filePrint(QStringLiteral("audio duration changed : ") + QString::number(ms) + QStringLiteral(" withVal: ") +
                  QString::number(ms));
        m_duration = ms;
        emit durationChanged(ms);
    });
    connect(m_player, &platform::AudioPlayer::positionChanged, this, [this](qint64 ms) {
        emit positionChanged(ms);
        m_position = ms;
    });
    connect(m_player, &platform::AudioPlayer::stateChanged, this, &AudioPlayWrap::onPlayerState);
    connect(m_player, &platform::AudioPlayer::completed, this, &AudioPlayWrap::onCompleted);
    connect(m_player, &platform::AudioPlayer::seekCompleted, this,
            [] { filePrint(QStringLiteral("audio seek completed ~")); });
}

AudioPlayWrap::~AudioPlayWrap()
{
    release();
}

double AudioPlayWrap::progress() const
{
    // An unknown position or duration, or a duration of zero, gives 0.0 and avoids the division.
    // Otherwise 30000 of 120000 ms gives 0.25, and a position past the end is held at 1.0.
    if (!m_position || !m_duration || *m_duration <= 0)
        return 0.0;
    return qBound(0.0, double(*m_position) / double(*m_duration), 1.0);
}

void AudioPlayWrap::onPlayerError(const QString &message)
{
    filePrint(QStringLiteral("audio play throw error: ") + message);
    // Only remembered here: the play state changes when the player next reports completed, and
    // onPlayerState() then turns that report into error.
    m_hasError = true;
    if (m_isLocal) {
        showToast(QStringLiteral("暂不支持播放"));
        return;
    }
    // For a NAS file the hint to download appears only if the network is up, since without it the
    // error says nothing about the format. The guard covers a wrap deleted during the check.
    const QPointer<AudioPlayWrap> self(this);
    m_work.start(checkNetwork(kNoNetworkHint), [self](bool online) {
        if (self && online)
            showToast(QStringLiteral("暂不支持在线解码播放，请下载播放"));
    });
}

void AudioPlayWrap::onPlayerState(platform::AudioPlayerState state)
{
    switch (state) {
        case platform::AudioPlayerState::completed:
            filePrint(QStringLiteral("Current player state is: PlayerState.COMPLETED"));
            // A player that ends because of an error also reports completed. Telling the two apart
            // keeps the model from advancing to the next entry after a failure; the flag is
            // cleared so that it counts once.
            if (m_hasError) {
                m_hasError = false;
                m_playState = PlayState::error;
            } else {
                m_playState = PlayState::completed;
            }
            break;
        case platform::AudioPlayerState::paused:
            filePrint(QStringLiteral("Current player state is: PlayerState.PAUSED"));
            m_playState = PlayState::paused;
            break;
        case platform::AudioPlayerState::playing:
            filePrint(QStringLiteral("Current player state is: PlayerState.PLAYING"));
            m_playState = PlayState::playing;
            break;
        case platform::AudioPlayerState::stopped:
            filePrint(QStringLiteral("Current player state is: PlayerState.STOPPED"));
            m_playState = PlayState::stop;
            break;
    }
    emit stateChanged(m_playState);
}

void AudioPlayWrap::onCompleted()
{
    filePrint(QStringLiteral("audio play completed ~"));
    if (m_player)
        filePrint(QStringLiteral("sync fetch time current/total : ") + QString::number(m_player->currentPosition()) +
                  QStringLiteral(" / ") + QString::number(m_player->duration()));
    // Must be set before reset(), which refuses to rewind in any other state.
    m_playState = PlayState::completed;
    m_work.start(reset());
}

// Tells whether there is an address to play. A local file only has its given one checked; a NAS
// file gets a new one for every load() and resume(), and m_url is replaced only by a non-empty
// answer.
QCoro::Task<bool> AudioPlayWrap::obtainAddress()
{
    if (m_isLocal)
        co_return m_url && !m_url->isEmpty();
    if (!m_nasFile)
        co_return false;
    const QPointer<AudioPlayWrap> self(this);
    // The copy lives in the coroutine's frame, so the request does not depend on the wrap
    // surviving the wait.
    const NasFile file = *m_nasFile;
    const std::optional<QString> url = co_await file.getDownloadURL(m_login);
    if (!self)
        co_return false;
    if (!url || url->isEmpty())
        co_return false;
    m_url = url;
    co_return true;
}

QCoro::Task<AudioLoadResult> AudioPlayWrap::load()
{
    // Once the pager has closed, a load that was still to come must not start sound.
    if (GlobalPlayState::instance().disposed)
        co_return AudioLoadResult::pagerClosed;
    const QPointer<AudioPlayWrap> self(this);
    if (!m_isLocal) {
        const bool online = co_await checkNetwork(kNoNetworkHint);
        if (!self)
            co_return AudioLoadResult::pagerClosed;
        if (!online) {
            // The state stays, so the user can start again; only the listeners hear of it.
            emit stateChanged(PlayState::error);
            co_return AudioLoadResult::noNetwork;
        }
    }
    const bool addressed = co_await obtainAddress();
    if (!self)
        co_return AudioLoadResult::pagerClosed;
    // A true answer from obtainAddress() means m_url is set and not empty, which is what makes the
    // dereference in play() valid.
    if (!addressed || !m_player)
        co_return AudioLoadResult::noAddress;
    const int started = co_await m_player->play(*m_url, m_isLocal);
    if (!self || !m_player)
        co_return AudioLoadResult::pagerClosed;
    // Only the answer 1 counts as started; any other ends the load before the seek.
    if (started != 1)
        co_return AudioLoadResult::refused;
    // An entry that was paused midway and is selected again thus starts from its beginning.
    co_await m_player->seek(0);
    if (!self || !m_player)
        co_return AudioLoadResult::pagerClosed;
    co_await m_player->resume();
    co_return AudioLoadResult::started;
}

QCoro::Task<> AudioPlayWrap::resume()
{
    const QPointer<AudioPlayWrap> self(this);
    // A NAS file must pass the network check and still have an address before the player goes on;
    // a local file goes straight to it.
    if (!m_isLocal) {
        const bool online = co_await checkNetwork(kNoNetworkHint);
        if (!self || !online)
            co_return;
        const bool addressed = co_await obtainAddress();
        if (!self || !addressed)
            co_return;
    }
    if (m_player)
        co_await m_player->resume();
}

QCoro::Task<int> AudioPlayWrap::pause()
{
    // -1 means there was nothing to pause; otherwise the caller gets the player's own answer.
    if (m_playState != PlayState::playing || !m_player)
        co_return -1;
    co_return co_await m_player->pause();
}

QCoro::Task<> AudioPlayWrap::seekPos(qint64 positionMs)
{
    // Read before the seek, because state reports that arrive during the wait may change
    // m_playState. Audio that was playing goes on from the new place, and paused audio stays
    // paused.
    const PlayState before = m_playState;
    if (!m_player)
        co_return;
    const QPointer<AudioPlayWrap> self(this);
    co_await m_player->seek(positionMs);
    if (self && before == PlayState::playing && m_player)
        m_work.start(m_player->resume());
}

QCoro::Task<> AudioPlayWrap::reset()
{
    // Rewinds only after a completion, so that a later resume starts from the beginning; a state
    // that has changed since is left alone.
    if (m_playState != PlayState::completed || !m_player)
        co_return;
    const int answer = co_await m_player->seek(0);
    filePrint(QStringLiteral("seek to zero withVal: ") + QString::number(answer));
}

// Each connection is recorded so that release() can cut it, and an empty callback is skipped.
// Calling this twice without release() between makes every change arrive twice.
void AudioPlayWrap::addListener(std::function<void()> onPosition, std::function<void()> onState,
                                std::function<void()> onDuration)
{
    if (onPosition)
        m_viewConnections << connect(this, &AudioPlayWrap::positionChanged, this,
                                     [onPosition](qint64) { onPosition(); });
    if (onDuration)
        m_viewConnections << connect(this, &AudioPlayWrap::durationChanged, this,
                                     [onDuration](qint64) { onDuration(); });
    if (onState)
        m_viewConnections << connect(this, &AudioPlayWrap::stateChanged, this, [onState](PlayState) { onState(); });
}

void AudioPlayWrap::release()
{
    // Cuts only the listeners added through addListener(). The constructor's connections to the
    // player remain, so the wrap goes on tracking its state and can be listened to again.
    for (const QMetaObject::Connection &c : std::as_const(m_viewConnections)) disconnect(c);
    m_viewConnections.clear();
}

// Ends the player for good, while release() only detaches listeners. A second call finds m_player
// null and skips it.
void AudioPlayWrap::dispose()
{
    release();
    if (m_player) {
        m_player->release();
        m_player->deleteLater();
        // Null is the sign the other methods look for: deleteLater() frees the player only later,
        // and a coroutine that wakes up in between must not use it.
        m_player = nullptr;
    }
    filePrint(QStringLiteral("release audio play source ~"));
}
