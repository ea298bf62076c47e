#pragma once

#include <QWidget>

#include <optional>

class CommonStateImage;
class CustomSeekBar;
class QLabel;

/**
 * The lower part of both audio pages: the seek bar, elapsed and total times and the previous,
 * play/pause and next buttons. Shows what it is given; every tap and drag is a signal. Object
 * names: "audioSeekBar", "audioPosition", "audioTotal", "audioPrev", "audioPlay", "audioNext".
 */
class AudioPlayControls : public QWidget
{
    Q_OBJECT
public:
    explicit AudioPlayControls(QWidget *parent = nullptr);

    void display(double progress, std::optional<qint64> position, std::optional<qint64> total, bool playing);
    bool showsPause() const { return m_playing; }

signals:
    void seekDragged(double fraction);
    void seekReleased(double fraction);
    void prevTapped();
    void playTapped();
    void nextTapped();

private:
    CommonStateImage *makeButton(const QString &name, const QString &objectName, QSize size);
    void setPlayImages(bool playing);

    CustomSeekBar *m_seek;
    QLabel *m_position;
    QLabel *m_total;
    QWidget *m_buttons;
    CommonStateImage *m_play = nullptr;
    bool m_playing = false;
};
