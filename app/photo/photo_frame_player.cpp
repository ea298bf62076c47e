/*
 * Plays an animation by decoding one frame ahead on a pool thread while the UI thread shows the
 * current one. A play call installs a new Decoder and asks for its first frame. From then on a
 * frame appears once two conditions have met: its decode has ended and the timer has expired.
 * Showing it restarts the timer and requests the next decode, until an end frame or stop() breaks
 * the cycle.
 */
#include "photo/photo_frame_player.h"

#include "photo/photo_image_decoder.h"

#include <thumbnail/file_thumbnail_util.h>

#include <QBuffer>
#include <QFuture>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace {
// Atomic because the last reference to a decoder can be dropped on a pool thread.
std::atomic_int s_liveDecoders{0};
}  // namespace

// The reader of one playing animation. Used by one pool task at a time: the player asks for the
// next frame only when the previous decode has ended.
struct PhotoFramePlayer::Decoder
{
    QByteArray bytes;
    QString path;
    QSize bound;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QImageReader> reader;
    // Plays of the whole animation still to come after this one; -1: for ever.
    int repeatsLeft = 0;
    bool started = false;

    Decoder() { ++s_liveDecoders; }
    ~Decoder()
    {
        // The reader holds a plain pointer to the buffer, so it has to go first.
        reader.reset();
        buffer.reset();
        --s_liveDecoders;
    }

    void open()
    {
        reader.reset();
        buffer.reset();
        if (path.isEmpty()) {
            buffer = std::make_unique<QBuffer>();
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            reader = std::make_unique<QImageReader>(buffer.get());
        } else {
            reader = std::make_unique<QImageReader>(path);
        }
        reader->setAutoTransform(true);
        const QSize natural = reader->size();
        if (natural.isValid() && bound.isValid()) {
            const QSize target = PhotoImageDecoder::fittedSize(natural, bound);
            if (target != natural)
                reader->setScaledSize(target);
        }
    }

    // The next frame, starting over at the end while repeats are left.
    Frame next()
    {
        // Opened on the first call, so the header is read on the pool and not on the UI thread.
        if (!started) {
            started = true;
            open();
            const int loops = reader->loopCount();
            repeatsLeft = loops < 0 ? -1 : loops;
        }
        QImage image = reader->read();
        // A null image means the end or unreadable data. A loopCount() of 2 gives three plays in
        // all; a file that still yields nothing after reopening ends, even when it asks to loop
        // for ever.
        if (image.isNull() && repeatsLeft != 0) {
            if (repeatsLeft > 0)
                --repeatsLeft;
            open();
            image = reader->read();
        }
        if (image.isNull())
            return Frame{QImage(), 0, true};
        const int delay = reader->nextImageDelay();
        // A delay of 40 is kept, while 0 or 9 becomes 100.
        return Frame{std::move(image), delay >= 10 ? delay : kDefaultDelayMs, false};
    }
};

PhotoFramePlayer::PhotoFramePlayer(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_due = true;
        showIfDue();
    });
}

PhotoFramePlayer::~PhotoFramePlayer() = default;

int PhotoFramePlayer::liveDecoders()
{
    return s_liveDecoders;
}

void PhotoFramePlayer::playBytes(QByteArray bytes, QSize bound)
{
    auto decoder = std::make_shared<Decoder>();
    decoder->bytes = std::move(bytes);
    decoder->bound = bound;
    play(std::move(decoder));
}

void PhotoFramePlayer::playFile(QString path, QSize bound)
{
    auto decoder = std::make_shared<Decoder>();
    decoder->path = std::move(path);
    decoder->bound = bound;
    play(std::move(decoder));
}

void PhotoFramePlayer::play(std::shared_ptr<Decoder> decoder)
{
    stop();
    m_state = std::move(decoder);
    m_framesShown = 0;
    m_due = true;
    decodeNext();
}

void PhotoFramePlayer::stop()
{
    m_timer->stop();
    m_state.reset();
    m_next.reset();
    m_due = false;
}

void PhotoFramePlayer::decodeNext()
{
    // A play() during an old decode returns here; the finished handler of that decode calls again
    // for the new decoder.
    if (!m_state || m_decoding || m_next)
        return;
    m_decoding = true;
    std::shared_ptr<Decoder> decoder = m_state;
    auto *watcher = new QFutureWatcher<Frame>(this);
    connect(watcher, &QFutureWatcher<Frame>::finished, this, [this, watcher, decoder] {
        watcher->deleteLater();
        m_decoding = false;
        // A stopped or restarted player drops what its old decoder made.
        if (decoder != m_state)
            return decodeNext();
        m_next = watcher->result();
        showIfDue();
    });
    // The task holds its own reference, so the decoder outlives a stop() or the player's end. The
    // watcher is connected before this, so a quick finish is not missed.
    watcher->setFuture(QtConcurrent::run(FileThumbnailUtil::pool(), [decoder] { return decoder->next(); }));
}

void PhotoFramePlayer::showIfDue()
{
    if (!m_state || !m_due || !m_next)
        return;
    Frame frame = std::move(*m_next);
    m_next.reset();
    if (frame.end) {
        // Stopped before the signal, so a handler can call play() without having it undone.
        stop();
        emit finished();
        return;
    }
    m_due = false;
    ++m_framesShown;
    m_timer->start(frame.delayMs);
    emit frameReady(frame.image);
    decodeNext();
}
