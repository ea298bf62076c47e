#pragma once

#include <http/request_scope.h>

#include <protocol/entity/nas_file.h>

#include <QPointer>
#include <QVariant>
#include <QWidget>

class AudioDiscPager;
class AudioPlayControls;
class AudioPlayVModel;
class DownloadManager;
class QLabel;

/**
 * The online audio player ("/play/audio/online", argument a NasFileList): the current file's
 * name, one turning disc per file in a sideways pager, and the controls. The page's model plays
 * the current entry and the page moves to the next one when it completes (no wrap-around).
 * Closing the page ends every player. Object names: "audioPlayPage", "audioBack", "audioShare",
 * "audioTitle", "audioPager" and those of AudioPlayControls.
 */
class AudioPlayPage : public QWidget
{
    Q_OBJECT
public:
    // downloads: the download manager of the session the page is made in; the share looks there.
    // login: the user the files are played for.
    AudioPlayPage(const QVariant &arguments, LoginState *login, DownloadManager *downloads, QWidget *parent = nullptr);

    AudioPlayVModel *model() const { return m_model; }
    AudioDiscPager *pager() const { return m_pager; }

private:
    void render();
    void build();
    void onPlayTapped();

    QPointer<DownloadManager> m_downloads;
    int m_startIndex = 0;
    QList<NasFile> m_audioFiles;
    AudioPlayVModel *m_model;
    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    AudioDiscPager *m_pager = nullptr;
    AudioPlayControls *m_controls = nullptr;
    RequestScope m_work;
};
