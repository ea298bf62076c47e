#pragma once

#include <http/request_scope.h>

#include "vmodel/audio_play_wrap.h"
#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

enum class PageLoadState { init, finish };

/**
 * The online audio pager's model: the list of NAS audio files with the address of each, the
 * current entry and one player wrap per entry that has been current (made on first use, all ended
 * with the model). Only the current wrap notifies the model; when it completes, the page's advance
 * callback is called. The list is prepared once, in order, one address request per file.
 */
class AudioPlayVModel : public QObject
{
    Q_OBJECT
public:
    // login: the user whose NAS files are played (none plays nothing).
    AudioPlayVModel(int index, QList<NasFile> files, QPointer<LoginState> login, QObject *parent = nullptr);
    ~AudioPlayVModel() override;

    // The page's advance to the next entry after a completion.
    std::function<void(AudioPlayVModel *)> autoPlayNext;

    // Prepares the entries and starts the current one; a second call while or after it ran does nothing.
    QCoro::Task<> loadAudio();
    AudioPlayWrap *current();
    std::optional<NasFileItem> currentAudio() const { return at(m_index); }
    int index() const { return m_index; }
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool canPrev() const { return m_index > 0; }
    bool canNext() const;
    std::optional<NasFileItem> at(int i) const;
    PageLoadState loadState() const { return m_loadState; }

    PlayState playState();
    bool isPlaying() { return playState() == PlayState::playing; }
    std::optional<qint64> pos();
    std::optional<qint64> total();
    double progress();

    QCoro::Task<> select(int i);
    void seek2Position(qint64 positionMs);
    void pause();
    void resume();

signals:
    // Something the page shows changed (position, duration, state, list, current entry).
    void changed();

private:
    void attachPlayer();

    int m_index;
    QList<NasFile> m_audios;
    const QPointer<LoginState> m_login;
    QList<NasFileItem> m_items;
    PageLoadState m_loadState = PageLoadState::init;
    bool m_preparing = false;
    // By entry position: the same file twice in the list still has two wraps.
    QHash<int, AudioPlayWrap *> m_players;
    RequestScope m_work;
};
