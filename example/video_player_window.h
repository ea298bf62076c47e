#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QMediaPlayer;

// Plays one video the module asked for; tells the module whether it could. It paints the frames
// itself, so a screenshot of the window shows the picture on any platform (offscreen too).
class VideoPlayerWindow : public QWidget
{
    Q_OBJECT
    // Until the first frame is painted; the demo's screenshot waits for it.
    Q_PROPERTY(bool pictureLoading READ pictureLoading)
public:
    using Reply = std::function<void(bool played, std::optional<QString> message)>;

    VideoPlayerWindow(const QString &name, const QString &url, Reply reply);

    bool pictureLoading() const { return m_frame.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void answer(bool played, std::optional<QString> message);

    QMediaPlayer *m_player;
    Reply m_reply;  // emptied once answered
    QImage m_frame;
};
