#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QTimer;

/**
 * Plays an animated picture (a GIF) at the size it is shown. Each frame is decoded on the decode
 * pool while the one before is on screen, one decode at a time, so the player holds at most the
 * frame shown and the next one; a frame is shown once its predecessor's delay has passed. The
 * animation repeats as the file asks (a file without a loop count plays once). Stopping or
 * destroying the player frees its frames: a decode still running is dropped when it ends.
 * UI thread only.
 */
class PhotoFramePlayer : public QObject
{
    Q_OBJECT
public:
    // The delay of a frame that asks for none (or for less than this), in milliseconds.
    static constexpr int kDefaultDelayMs = 100;

    explicit PhotoFramePlayer(QObject *parent = nullptr);
    ~PhotoFramePlayer() override;

    // Plays the picture in the bytes, or in the file, fitted into bound (device pixels).
    void playBytes(QByteArray bytes, QSize bound);
    void playFile(QString path, QSize bound);
    void stop();
    bool isPlaying() const { return m_state != nullptr; }
    // Frames shown since the last play.
    int framesShown() const { return m_framesShown; }
    // Decoders with frames held, in the whole process: none once every player stopped.
    static int liveDecoders();

signals:
    void frameReady(const QImage &frame);
    // The animation reached its last frame and does not repeat.
    void finished();

private:
    struct Decoder;
    struct Frame
    {
        QImage image;
        int delayMs = kDefaultDelayMs;
        bool end = false;
    };
    void play(std::shared_ptr<Decoder> decoder);
    void decodeNext();
    void showIfDue();

    std::shared_ptr<Decoder> m_state;
    QTimer *m_timer;
    std::optional<Frame> m_next;  // decoded, waiting for its turn
    bool m_due = false;           // the shown frame's delay has passed
    bool m_decoding = false;
    int m_framesShown = 0;
};
