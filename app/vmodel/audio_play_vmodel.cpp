/*
 * Plays a list of NAS audio files one entry at a time for a page. loadAudio() asks for the
 * addresses and fills the list in one step; until then there is no current entry and the getters
 * give their empty values. Player wraps are made by current() on demand and kept by position,
 * while attachPlayer() ties the current one to the changed signal. select() pauses and detaches
 * the old wrap before it moves on. Coroutines that resume after a wait first check that the model
 * still exists.
 */
#include "vmodel/audio_play_vmodel.h"

#include <protocol/file_list_const/file_list_const.h>

AudioPlayVModel::AudioPlayVModel(int index, QList<NasFile> files, QPointer<LoginState> login, QObject *parent)
    : QObject(parent), m_index(index), m_audios(std::move(files)), m_login(std::move(login))
{
    // This flag is shared by the whole process: AudioPlayWrap::load() answers pagerClosed while it
    // is set, and the destructor sets it again before ending the players.
    GlobalPlayState::instance().disposed = false;
}

AudioPlayVModel::~AudioPlayVModel()
{
    GlobalPlayState::instance().disposed = true;
    for (AudioPlayWrap *wrap : std::as_const(m_players)) wrap->dispose();
}

bool AudioPlayVModel::canNext() const
{
    filePrint(QStringLiteral("canNext _index: ") + QString::number(m_index) + QStringLiteral(", len: ") +
              QString::number(m_items.size()));
    // The size is signed, so an empty list gives 0 < -1, which is false; with three entries, index
    // 2 is the last and has no next.
    return m_index < m_items.size() - 1;
}

std::optional<NasFileItem> AudioPlayVModel::at(int i) const
{
    if (i < 0 || i >= m_items.size())
        return std::nullopt;
    return m_items.at(i);
}

AudioPlayWrap *AudioPlayVModel::current()
{
    if (m_index < 0 || m_index >= m_items.size())
        return nullptr;
    // value() gives null for a position not used yet, and only then is a wrap made, as a child of
    // the model. No address is passed, because the wrap asks for its own when it loads.
    if (AudioPlayWrap *wrap = m_players.value(m_index))
        return wrap;
    AudioPlayWrap *wrap = AudioPlayWrap::init(false, m_items.at(m_index).file, std::nullopt, m_login, this);
    m_players.insert(m_index, wrap);
    return wrap;
}

// Not const, since asking for the state may create the current wrap; the position, duration and
// progress getters below do the same.
PlayState AudioPlayVModel::playState()
{
    AudioPlayWrap *wrap = current();
    return wrap ? wrap->playState() : PlayState::init;
}

std::optional<qint64> AudioPlayVModel::pos()
{
    AudioPlayWrap *wrap = current();
    return wrap ? wrap->position() : std::nullopt;
}

std::optional<qint64> AudioPlayVModel::total()
{
    AudioPlayWrap *wrap = current();
    return wrap ? wrap->duration() : std::nullopt;
}

double AudioPlayVModel::progress()
{
    AudioPlayWrap *wrap = current();
    return wrap ? wrap->progress() : 0.0;
}

QCoro::Task<> AudioPlayVModel::loadAudio()
{
    // The page may rebuild while the list is prepared; one preparation fills it.
    if (m_preparing || m_loadState == PageLoadState::finish)
        co_return;
    m_preparing = true;
    const QPointer<AudioPlayVModel> self(this);
    const std::optional<NasFile> remembered =
        m_index >= 0 && m_index < m_audios.size() ? std::optional<NasFile>(m_audios.at(m_index)) : std::nullopt;
    const QList<NasFile> audios = m_audios;
    // Collected in locals and published together after the loop, so a page that redraws during the
    // requests never sees half a list.
    QList<NasFileItem> items;
    int index = m_index;
    for (int i = 0; i < audios.size(); ++i) {
        const NasFile file = audios.at(i);
        const std::optional<QString> url = co_await file.getDownloadURL(m_login);
        if (!self)
            co_return;
        // A file without an address stays in the list with nullopt, which keeps positions equal to
        // those in the input list.
        items << NasFileItem{file, url && !url->isEmpty() ? url : std::nullopt};
        if (remembered && file == *remembered)
            index = i;
    }
    m_items = items;
    // Keeps the index usable: 7 with three entries becomes 2, and an empty list gives 0, for which
    // current() returns null.
    m_index = items.isEmpty() ? 0 : qBound(0, index, int(items.size()) - 1);
    QStringList written;
    for (const NasFileItem &item : std::as_const(m_items))
        written << QLatin1Char('[') + item.toString() + QStringLiteral("], ");
    filePrint((QStringLiteral("init audioFiles: ") + written.join(QString())).trimmed());
    m_loadState = PageLoadState::finish;
    m_preparing = false;
    if (AudioPlayWrap *wrap = current()) {
        // Listeners go on before load(), so the first state changes reach the page; the signal
        // before the wait lets it draw the list while the player is still starting.
        attachPlayer();
        emit changed();
        co_await wrap->load();
        if (!self)
            co_return;
    }
    emit changed();
}

void AudioPlayVModel::attachPlayer()
{
    AudioPlayWrap *wrap = current();
    if (!wrap)
        return;
    const QPointer<AudioPlayVModel> self(this);
    wrap->addListener(
        [self] {
            if (self)
                emit self->changed();
        },
        [self] {
            if (!self)
                return;
            // The state is read from the current wrap, and only completed calls the advance
            // callback; an entry that ended in error stays where it is.
            AudioPlayWrap *now = self->current();
            if (now && now->playState() == PlayState::completed && self->autoPlayNext)
                self->autoPlayNext(self.data());
            emit self->changed();
        },
        [self] {
            if (self)
                emit self->changed();
        });
}

QCoro::Task<> AudioPlayVModel::select(int i)
{
    if (i == m_index || i < 0 || i >= m_items.size())
        co_return;
    const QPointer<AudioPlayVModel> self(this);
    AudioPlayWrap *previous = current();
    if (previous) {
        // The wait for pause() gives other code a chance to run, so the old wrap is guarded as
        // well as the model.
        const QPointer<AudioPlayWrap> held(previous);
        co_await previous->pause();
        if (!self)
            co_return;
        // Drops the model's listeners but keeps the wrap in m_players. Returning to the entry
        // attaches them afresh, so one change is not reported twice.
        if (held)
            held->release();
    }
    m_index = i;
    attachPlayer();
    emit changed();
    // Started without waiting: select() ends once the new entry is current, and the player's
    // progress arrives through the listeners.
    if (AudioPlayWrap *wrap = current())
        m_work.start(wrap->load());
}

// Started and not awaited, like pause() and resume() below; without a current entry all three do
// nothing.
void AudioPlayVModel::seek2Position(qint64 positionMs)
{
    if (AudioPlayWrap *wrap = current())
        m_work.start(wrap->seekPos(positionMs));
}

void AudioPlayVModel::pause()
{
    if (AudioPlayWrap *wrap = current())
        m_work.start(wrap->pause());
}

void AudioPlayVModel::resume()
{
    if (AudioPlayWrap *wrap = current())
        m_work.start(wrap->resume());
}
