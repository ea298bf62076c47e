#pragma once

#include <http/request_scope.h>

#include <QVariant>
#include <QWidget>

class AudioDiscPager;
class AudioPlayControls;
class AudioPlayWrap;
class QLabel;
class QStackedLayout;

/**
 * One audio file on the phone ("/play/audio/local", argument {"filename", "filePath"}): the name
 * (or the path's last segment), a disc that keeps its angle when paused, the controls (previous
 * and next do nothing), and the error view when the player refuses the file. Object names:
 * "localAudioPlayPage", "localAudioTitle", "localAudioError" and those of AudioPlayControls.
 */
class LocalAudioPlayPage : public QWidget
{
    Q_OBJECT
public:
    explicit LocalAudioPlayPage(const QVariant &arguments, QWidget *parent = nullptr);
    ~LocalAudioPlayPage() override;

    AudioPlayWrap *player() const { return m_player; }
    AudioDiscPager *disc() const { return m_disc; }
    QString title() const;

private:
    void render();

    QString m_fileName;
    QString m_filePath;
    AudioPlayWrap *m_player;
    QStackedLayout *m_body;
    QLabel *m_title;
    AudioDiscPager *m_disc;
    AudioPlayControls *m_controls;
    RequestScope m_work;
};
