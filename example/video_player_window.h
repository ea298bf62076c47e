#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QMediaPlayer;

// Plays one video the module asked for; tells the module whether it could.
class VideoPlayerWindow : public QWidget
{
    Q_OBJECT
public:
    using Reply = std::function<void(bool played, std::optional<QString> message)>;

    VideoPlayerWindow(const QString &name, const QString &url, Reply reply);

private:
    void answer(bool played, std::optional<QString> message);

    QMediaPlayer *m_player;
    Reply m_reply;  // emptied once answered
};
