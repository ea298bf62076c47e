#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QImage>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class NasFile;

// The cache key of one thumbnail variant: MD5 of {"width":w,"height":h,"quality":q,"rotate":r,"offset":o}.
QString buildThumbnailUniqueKey(int width, int height, std::optional<int> quality = std::nullopt,
                                std::optional<int> rotate = std::nullopt, std::optional<int> offset = std::nullopt);

// Whether the transfer server makes thumbnails of the file's type (by its suffix).
bool supportThumbnailByZR(const NasFile *file);

/**
 * Decodes encoded images at a bounded size: the shorter side is brought down to the requested size
 * keeping the aspect ratio, never enlarged. The decoder reads at the target size, so a large photo
 * is never decoded whole. Safe on any thread.
 */
class NASCodecBuilder
{
public:
    // The size an image of the natural size is decoded at for the cache sizes.
    static QSize targetSize(QSize natural, int cacheWidth, int cacheHeight);
    // A null image when the bytes are not an image. natural, when given, gets the picture's own
    // size as shown (invalid when its header does not tell).
    static QImage instantiateImageCodec(const QByteArray &bytes, int cacheWidth, int cacheHeight,
                                        QSize *natural = nullptr);
};

/**
 * The thumbnail code's decoding, encoding and platform helpers. Decoding, encoding and PDF
 * rendering run on a small pool of their own threads and resume on the caller's event loop, so the
 * UI thread never decodes.
 */
class FileThumbnailUtil
{
public:
    // The device pixel ratio thumbnails are decoded for.
    static qreal devicePixelRatio();
    // Decodes at width x height logical pixels times the pixel ratio (rounded up); null on failure.
    static QCoro::Task<QImage> decodeBytes(QByteArray bytes, double width, double height);
    // A picture decoded as decodeBytes does, with the size its bytes hold.
    struct Decoded
    {
        QImage image;
        QSize natural;
    };
    static QCoro::Task<Decoded> decodeBytesAndSize(QByteArray bytes, double width, double height);
    // PNG bytes of the image; none when it cannot be encoded.
    static QCoro::Task<std::optional<QByteArray>> toBytes(QImage image);
    // The same encoding on the calling thread.
    static std::optional<QByteArray> encodePng(const QImage &image);
    // Page 1 of a PDF at the page's own size on white; null when the bytes are no PDF.
    static QCoro::Task<QImage> renderPdfFirstPage(QByteArray bytes);
    static bool wifiConnected();
    // The first frame of a video as image bytes, asked of the video plug-in; none when it has none.
    static QCoro::Task<std::optional<QByteArray>> requestVideoCoverBytes(QString videoUrl);

    // Fits a picture already decoded into width x height logical pixels times the pixel ratio, as
    // decodeBytes would size it: a thumbnail made from a shown picture without decoding its bytes again.
    static QCoro::Task<QImage> scaleDecoded(QImage image, double width, double height);

    // Told the natural size of every picture the decoders here and the photo viewers read, on the
    // decoding thread; tests count decodes through it. Empty: nothing is told.
    using DecodeObserver = std::function<void(QSize natural)>;
    static void setDecodeObserver(DecodeObserver observer);
    static void notifyDecoded(QSize natural);

    // Decoding, encoding and PDF pages.
    static QThreadPool *pool();
    // Disk-cache reads and writes and local file reads: kept off the decode pool, so a decode a
    // folder's next load waits for never queues behind file work.
    static QThreadPool *ioPool();
    // Disk-cache writes, which wait for the disk: kept off the I/O pool, so the look-ups a load
    // waits for never queue behind them.
    static QThreadPool *writePool();
};

/**
 * Work run on one of the pools above, awaited on the UI thread: the coroutine resumes there with
 * the work's result through one queued call, with none of QFuture's state reports and watcher.
 * The work starts when it is awaited. Made by onPool().
 */
template <typename Work>
class PoolWork
{
public:
    using Result = std::invoke_result_t<Work &>;
    static_assert(!std::is_void_v<Result>, "pool work answers a value");

    PoolWork(QThreadPool *pool, Work work, int priority) : m_pool(pool), m_work(std::move(work)), m_priority(priority)
    {
    }

    // Without an application there is no loop to resume on: the work runs here.
    bool await_ready() const noexcept { return !QCoreApplication::instance(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        m_state->awaiting = awaiting;
        m_pool->start(
            [state = m_state, work = std::move(m_work)]() mutable {
                state->result.emplace(work());
                // Gone while the application closes: the pools are waited for after it.
                if (QCoreApplication *app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(
                        app, [state] { state->awaiting.resume(); }, Qt::QueuedConnection);
            },
            m_priority);
    }

    Result await_resume()
    {
        if (!m_state->result)
            return m_work();
        return std::move(*m_state->result);
    }

private:
    struct State
    {
        std::coroutine_handle<> awaiting;
        std::optional<Result> result;
    };
    QThreadPool *m_pool;
    Work m_work;
    int m_priority;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// auto work = onPool(FileThumbnailUtil::ioPool(), [..] { return ..; }); then co_await work gives the
// lambda's result. Awaited as a named local: g++ 12 destroys an awaited temporary twice.
template <typename Work>
PoolWork<Work> onPool(QThreadPool *pool, Work work, int priority = 0)
{
    return PoolWork<Work>(pool, std::move(work), priority);
}
