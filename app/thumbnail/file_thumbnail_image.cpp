/*
 * Turns a NAS file into a small picture for its row, sharing work between equal requests. A
 * request tries memory first, then joins a running load with the same key or starts one, which
 * looks on disk and only then waits for the folder's permit and fetches. While it waits, an image
 * load may have its picture prepared by the early-work queue. The table of running loads, the
 * early-work queue and its running count are shared by all providers and hold no lock of their
 * own. Success is put in memory before the listeners are told through the event loop.
 */
#include "thumbnail/file_thumbnail_image.h"

#include "thumbnail/file_thumbnail_cache.h"
#include "thumbnail/file_thumbnail_util.h"
#include <core/config/config.h>
#include <login/repository/login_state.h>
#include <core/logger/log.h>
#include <http/file/file_property.h>
#include <http/http_transfer.h>

#include <core/logger/file_find_log.h>
#include <kit/image_cache.h>
#include <kit/path_join.h>
#include <platform/platform_os.h>

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPromise>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <deque>

namespace {
// The image text that names the size in device pixels a thumbnail was made for.
const QString kMadeForKey = QStringLiteral("nasThumbMadeFor");

// h:mm:ss.uuuuuu
QString elapsedText(const QElapsedTimer &timer)
{
    // Each unit is cut from the total of microseconds by division and remainder: 3725000042 us
    // gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 left, shown as
    // 1:02:05.000042. The hours are not wrapped.
    const qint64 us = timer.nsecsElapsed() / 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(us / 3600000000LL)
        .arg((us / 60000000LL) % 60, 2, 10, QLatin1Char('0'))
        .arg((us / 1000000LL) % 60, 2, 10, QLatin1Char('0'))
        .arg(us % 1000000LL, 6, 10, QLatin1Char('0'));
}

// Thumbnails and covers fit; nothing a thumbnail address answers is held past it.
constexpr qint64 kThumbnailLimitBytes = 8 * 1024 * 1024;
// The whole file a thumbnail is made from where the server makes none (a PDF, a BMP): as large as
// the viewer opens a picture, and never past the size the listing gives.
constexpr qint64 kWholeFileLimitBytes = 64 * 1024 * 1024;
// A server that stops answering must not hold its folder's lock for ever.
std::atomic_int s_idleMs{FileThumbnailImage::kIdleMs};

QByteArray headerOf(const RawResponse &answer, const QByteArray &name)
{
    // The first header that matches wins. Case is ignored because HTTP header names have none, and
    // an absent header gives an empty array.
    for (const auto &[key, value] : answer.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString encoded(const QString &text)
{
    // Percent-encoding keeps a '&', '=' or '#' in a file name from ending its query parameter
    // early. The encoded text is plain ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Loads of equal providers share one run; each listener is answered once.
struct PendingLoad
{
    // Each receiver is held weakly, so waiting for a picture does not keep a row alive. Its
    // pointer turns null when the row is destroyed, which is what wanted() looks for.
    QList<QPair<QPointer<QObject>, std::function<void(const ThumbnailLoadResult &)>>> listeners;

    bool wanted() const
    {
        for (const auto &l : listeners)
            if (l.first)
                return true;
        return false;
    }
};

// Keyed by cacheKey(). An entry lives from the moment resolve() starts a load until that load's
// continuation runs, so its presence means that a load can still be joined.
QHash<QString, std::shared_ptr<PendingLoad>> &pendingLoads()
{
    static QHash<QString, std::shared_ptr<PendingLoad>> loads;
    return loads;
}

// The queued call keeps done from running inside resolve(), even on a memory hit. Qt drops the
// call if the receiver is destroyed before the event loop reaches it.
void deliver(QObject *receiver, std::function<void(const ThumbnailLoadResult &)> done, ThumbnailLoadResult result)
{
    QMetaObject::invokeMethod(
        receiver, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

// Gives the permit back however the load ends (failure, early return, or the load being dropped).
struct PermitGuard
{
    // Weak, because the lock may be destroyed while a load holds its permit; there is then nothing
    // to give back.
    QPointer<ImageLock> lock;
    // Set only after requireLock() has granted a permit, so a refused load does not release one it
    // never had.
    bool held = false;
    ~PermitGuard()
    {
        if (held && lock)
            lock->releaseLock();
    }
};

}  // namespace

// The early fetch and decode of one queued image load. UI thread only.
struct FileThumbnailImage::AheadJob
{
    // A job goes from queued to running to done, or from queued to claimed. Claimed means that the
    // early work will not run and the load must fetch for itself.
    enum class State { queued, running, done, claimed };

    AheadJob(FileThumbnailImage p, std::function<bool()> w) : provider(std::move(p)), wanted(std::move(w))
    {
        // The promise is started and its future taken at once, so a load can await the result
        // whether the work is still running or has already finished.
        promise.start();
        future = promise.future();
    }

    // Whether the picture is still worth making: its load has not ended or taken the work over.
    bool useful() const
    {
        if (abandoned)
            return false;
        // Without a wanted function nobody can withdraw interest, so the job stays useful until it
        // is abandoned.
        return !wanted || wanted();
    }

    FileThumbnailImage provider;
    std::function<bool()> wanted;
    State state = State::queued;
    bool abandoned = false;  // the load ended without using it
    QPromise<Prepared> promise;
    QFuture<Prepared> future;  // finished once running work ends
};

// Marks the job abandoned however its load ends, so queued or half-done work for it stops.
struct FileThumbnailImage::AheadClaim
{
    // Null when no early work was queued. The claim lives in loadFresh()'s coroutine frame, so
    // each way out of that load marks the job.
    std::shared_ptr<AheadJob> job;
    ~AheadClaim()
    {
        if (job)
            job->abandoned = true;
    }
};

namespace {
// UI thread only.
int s_aheadRunning = 0;
}  // namespace

// One queue serves the loads of all folders, so the limit on early work holds across them and not
// for each folder.
std::deque<std::shared_ptr<FileThumbnailImage::AheadJob>> &FileThumbnailImage::aheadQueue()
{
    static std::deque<std::shared_ptr<AheadJob>> queue;
    return queue;
}

FileThumbnailImage::FileThumbnailImage(std::shared_ptr<FileThumbnailViewModel> file, double width, double height,
                                       ImageLock *imageLock, std::optional<int> quality, std::optional<int> rotate,
                                       std::optional<int> offset, bool forceUseImageLock)
    : m_file(std::move(file))
    , m_width(width)
    , m_height(height)
    , m_quality(quality)
    , m_rotate(rotate)
    , m_offset(offset)
    , m_forceUseImageLock(forceUseImageLock)
{
    // Unless the lock is forced or the platform is Android, the given lock is ignored. The load
    // then runs without a permit and queues no early work.
    if (forceUseImageLock || platform::Platform::isAndroid())
        m_imageLock = imageLock;
    // This names the variant in the disk cache. Sizes are cut to whole numbers and absent options
    // take defaults, so a width of 120.7 without quality is keyed as 120 with quality 100,
    // rotation 0 and offset 0.
    m_thumbKey =
        buildThumbnailUniqueKey(int(width), int(height), quality.value_or(100), rotate.value_or(0), offset.value_or(0));
    m_thumbnailByZR = m_file && supportThumbnailByZR(m_file->nasFile());
    // The user is copied here, so the user part of the identity stays the same if the login state
    // goes away during a load.
    const LoginState *login = m_file ? m_file->login() : nullptr;
    m_user = login ? login->signedInMobile() : QString();
}

quint64 FileThumbnailImage::newUniqueKey()
{
    // Counting starts at 1 because 0 means that a provider has no unique key. The counter is
    // atomic, so two threads cannot draw the same number.
    static std::atomic<quint64> next{1};
    return next++;
}

bool FileThumbnailImage::operator==(const FileThumbnailImage &other) const
{
    // With a file on one side only, the pointers differ and the providers are unequal. With none
    // on either side, the unique key alone decides.
    if (!m_file || !other.m_file)
        return m_file == other.m_file && m_uniqueKey == other.m_uniqueKey;
    return m_file->thumbnailKey() == other.m_file->thumbnailKey() &&
           m_file->fileStatus() == other.m_file->fileStatus() && m_user == other.m_user &&
           m_uniqueKey == other.m_uniqueKey;
}

size_t FileThumbnailImage::hash() const
{
    if (!m_file)
        return ::qHash(m_uniqueKey);
    size_t h = qHashMulti(0, m_file->thumbnailKey(), m_file->size());
    return m_uniqueKey ? qHashMulti(h, m_uniqueKey) : h;
}

QString FileThumbnailImage::toString() const
{
    return QStringLiteral("FileThumbnailImage(path: \"%1\", size: %2, _uniqueKey: %3)")
        .arg(m_file ? m_file->filePath() : QString())
        .arg(m_file ? m_file->size() : 0)
        .arg(m_uniqueKey ? QString::number(m_uniqueKey) : QStringLiteral("null"));
}

// Built from the same parts that operator== compares, with a control character between them so
// that "ab" + "c" and "a" + "bc" give different keys. The size is left out on purpose: all sizes
// share one entry, which is why readers must ask coversNeed().
QString FileThumbnailImage::cacheKey() const
{
    if (!m_file)
        return QStringLiteral("thumb\x1f\x1f") + QString::number(m_uniqueKey);
    return QStringLiteral("thumb\x1f") + m_file->thumbnailKey() + QLatin1Char('\x1f') + m_file->fileStatus() +
           QLatin1Char('\x1f') + m_user + QLatin1Char('\x1f') + QString::number(m_uniqueKey);
}

std::optional<QImage> FileThumbnailImage::cachedImage() const
{
    QImage image = kit::ImageCache::instance().get(cacheKey());
    if (image.isNull())
        return std::nullopt;
    return image;
}

QSize FileThumbnailImage::neededPixels() const
{
    const qreal ratio = FileThumbnailUtil::devicePixelRatio();
    // Rounded up so that a fraction of a pixel still counts as needed: a width of 33.5 at a ratio
    // of 1.5 is 50.25 and asks for 51 pixels.
    return {int(std::ceil(m_width * ratio)), int(std::ceil(m_height * ratio))};
}

void FileThumbnailImage::tagMadeFor(QImage &image) const
{
    // An existing tag must stay. loadAsync() marks another size's variant with its own pixels, and
    // overwriting that here would make coversNeed() accept a small picture as made for this size.
    if (image.isNull() || !image.text(kMadeForKey).isEmpty())
        return;
    const QSize need = neededPixels();
    image.setText(kMadeForKey, QStringLiteral("%1x%2").arg(need.width()).arg(need.height()));
}

bool FileThumbnailImage::coversNeed(const QImage &image) const
{
    const QSize need = neededPixels();
    // A provider without a width or height, as with the default arguments, has no size to miss, so
    // any image will do.
    if (need.isEmpty())
        return true;
    // A pixel short is rounding, not blur.
    const auto covers = [need](int width, int height) {
        // For a need of 240x180, an image of 239x179 passes and one of 238x180 does not.
        return width + 1 >= need.width() && height + 1 >= need.height();
    };
    if (covers(image.width(), image.height()))
        return true;
    // The pixel test fails for pictures that could not be larger, so the tag is asked next. A wide
    // picture fitted into 240x180 may be 240x135, yet its tag "240x180" covers that need. The same
    // tag fails for a need of 480x360, and a new load follows.
    const QStringList made = image.text(kMadeForKey).split(QLatin1Char('x'));
    // Not made by a load (an image put there by hand): taken as it is.
    if (made.size() != 2)
        return true;
    return covers(made.at(0).toInt(), made.at(1).toInt());
}

void FileThumbnailImage::evict() const
{
    // Only the memory entry goes. The disk copy stays, and a load already running will put its
    // picture back when it ends.
    kit::ImageCache::instance().remove(cacheKey());
}

int FileThumbnailImage::runningLoads()
{
    return int(pendingLoads().size());
}

void FileThumbnailImage::resolve(QObject *receiver, std::function<void(const ThumbnailLoadResult &)> done) const
{
    if (!receiver || !done)
        return;
    const QString key = cacheKey();
    // A cached image that is too small does not end the request. It stays in memory for
    // cachedImage() while a load for this size goes on below.
    if (auto image = cachedImage(); image && coversNeed(*image)) {
        deliver(receiver, std::move(done), ThumbnailLoadResult{*image, {}});
        return;
    }
    auto &loads = pendingLoads();
    auto it = loads.find(key);
    if (it != loads.end()) {
        // The running load keeps the size of the provider that started it. A listener that joins
        // gets that picture, whose tag tells a later coversNeed() which size it was made for.
        it.value()->listeners.append({QPointer<QObject>(receiver), std::move(done)});
        return;
    }
    auto pending = std::make_shared<PendingLoad>();
    pending->listeners.append({QPointer<QObject>(receiver), std::move(done)});
    // The entry must be in the table before loadAsync() is called. A QCoro task runs at once up to
    // its first suspension, so a load that fails early could finish first, and an entry added
    // afterwards would never be removed.
    loads.insert(key, pending);
    // The check is copied into early jobs that may sit in the queue. Holding the listeners weakly
    // there keeps a leftover job from prolonging their life, and once the load is over the check
    // answers no.
    std::weak_ptr<PendingLoad> weak = pending;
    QCoro::Task<ThumbnailLoadResult> loading = loadAsync(*this, [weak] {
        const auto p = weak.lock();
        return p && p->wanted();
    });
    // A copy is taken because the provider that resolve() was called on may be gone when the load
    // ends.
    const FileThumbnailImage provider = *this;
    unownedStart(loading.then([key, pending, provider](ThumbnailLoadResult result) {
        auto &loads = pendingLoads();
        // The entry is removed before anyone is told, so a done function that calls resolve()
        // again meets the cache or starts a new load and does not join a finished one.
        if (loads.value(key) == pending)
            loads.remove(key);
        provider.tagMadeFor(result.image);
        if (result.ok())
            kit::ImageCache::instance().put(key, result.image);
        else
            kit::ImageCache::instance().remove(key);  // a later equal provider loads anew
        for (auto &[receiver, done] : pending->listeners) {
            if (receiver)
                deliver(receiver, std::move(done), result);
        }
    }));
}

QCoro::Task<ThumbnailLoadResult> FileThumbnailImage::loadAsync(FileThumbnailImage provider,
                                                               std::function<bool()> stillWanted)
{
    // A reference is enough: it points into the coroutine's own copy of the provider, which lives
    // through each suspension.
    const auto &file = provider.m_file;
    if (!file)
        co_return ThumbnailLoadResult::failure(QStringLiteral("no file"));
    // Shown to nobody once its user's state has gone or ended: nothing is fetched or cached.
    const LoginState *login = file->login();
    if (!login || login->ended())
        co_return ThumbnailLoadResult::failure(QStringLiteral("no user"));
    const QString fileKey = file->thumbnailKey();
    // The variant found may belong to another size; exact tells whether it was stored under this
    // provider's own thumbKey.
    const FileThumbnailCache::VariantBytes variant =
        co_await FileThumbnailCache::findThumbnailVariant(file->login(), fileKey, provider.m_thumbKey);
    const std::optional<QByteArray> &cached = variant.bytes;
    if (file->kind() == ThumbnailSource::Kind::cameraRecording)
        fPrint(QStringLiteral("find file.cache: ") + file->toString() + QStringLiteral(" with key: ") + fileKey +
               QStringLiteral(" & thumbKey: ") + provider.m_thumbKey + QStringLiteral(", return ") +
               (cached ? QStringLiteral("success") : QStringLiteral("null")));
    // Another size's variant too small for this one: shown until this size's picture is made.
    QImage standIn;
    if (cached && !cached->isEmpty()) {
        fPrint(QStringLiteral("file thumbnail image hit cache : ") + fileKey);
        QImage image = co_await FileThumbnailUtil::decodeBytes(*cached, provider.m_width, provider.m_height);
        // Another size's variant counts for no more than its pixels.
        if (!image.isNull() && !variant.exact)
            image.setText(kMadeForKey, QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
        // An exact variant is final even when it is small, since its source may have no more
        // pixels. Another size's variant must pass by its pixels: one of 120x90 is tagged "120x90"
        // and fails a need of 240x180.
        if (!image.isNull() && (variant.exact || provider.coversNeed(image)))
            co_return ThumbnailLoadResult{std::move(image), {}};
        if (!image.isNull()) {
            standIn = image;
            // Put in memory now, so that cachedImage() can show something during the fetch. Its
            // tag keeps resolve() from taking it as the finished picture for this size.
            kit::ImageCache::instance().put(provider.cacheKey(), standIn);
        }
        // An unreadable cached file falls through to a fresh load.
    }
    ThumbnailLoadResult loaded = co_await loadFresh(provider, std::move(stillWanted));
    if (!loaded.ok() && !standIn.isNull())
        co_return ThumbnailLoadResult{std::move(standIn), {}};
    co_return loaded;
}

QCoro::Task<ThumbnailLoadResult> FileThumbnailImage::loadFresh(FileThumbnailImage provider,
                                                               std::function<bool()> stillWanted)
{
    const auto &file = provider.m_file;
    const QString fileKey = file->thumbnailKey();
    fPrint(QStringLiteral("file thumbnail image not hit cache : ") + fileKey);
    // Asked before the lock, so a file that should not be loaded takes no place in the folder's
    // line.
    if (!file->shouldLoadThumbnailData())
        co_return ThumbnailLoadResult::failure(QStringLiteral("file should not load thumbnail : ") + fileKey);

    // Declared before the claim and therefore destroyed after it: the early job is marked
    // abandoned first, and then the permit goes back.
    PermitGuard permit{provider.m_imageLock};
    // Starts as true so that a provider without a lock passes the test below.
    bool locked = true;
    AheadClaim ahead;
    if (permit.lock) {
        // Another load of the folder holds the permit: make the picture while waiting for it.
        if (permit.lock->permitsTaken() > 0)
            ahead.job = queueAhead(provider, stillWanted);
        // The load is suspended here until the lock decides. A false answer means that no permit
        // was granted, and the load ends as a failure without fetching in this coroutine.
        locked = co_await permit.lock->requireLock();
        permit.held = locked;
    }
    QElapsedTimer timer;
    timer.start();
    fPrint(QStringLiteral("Start load thumbnail of file: ") + file->filePath());
    if (!locked) {
        const NasFile *nas = file->nasFile();
        fPrint(QStringLiteral("fail load thumbnail of SMFile: ") + (nas ? nas->toString() : QStringLiteral("null")) +
               QStringLiteral(" for not require imageLock, cost ") + elapsedText(timer));
        co_return ThumbnailLoadResult::failure(QStringLiteral("load Thumbnail must require imageLock first"));
    }
    // The wait may have been long enough for all the rows to go. Leaving here hands the permit on
    // through the guard without a fetch.
    if (stillWanted && !stillWanted())
        co_return ThumbnailLoadResult::failure(QStringLiteral("thumbnail no longer shown : ") + fileKey);

    ThumbnailLoadResult result;
    const auto type = file->fileType();
    // A file of unknown type counts as other and ends in the failure below. A video without a
    // cover address takes the image loader, where loadFileBytes() gets its bytes from the video
    // plug-in.
    const MediaType kind = type ? type->type : MediaType::other;
    if (kind == MediaType::pdf)
        result = co_await loadAsyncForPdf(provider);
    else if (kind == MediaType::video && file->useCoverURL())
        result = co_await loadAsyncForVideo(provider);
    else if (kind == MediaType::image || kind == MediaType::video)
        result = co_await loadAsyncForImage(provider, ahead.job, stillWanted);
    else
        result = ThumbnailLoadResult::failure(QStringLiteral("not support type of file to load thumbnail : ") +
                                              file->filePath());
    if (result.ok())
        fPrint(QStringLiteral("success load thumbnail of file: ") + file->filePath());
    else
        fPrint(QStringLiteral("load thumbnail of file: ") + file->filePath() + QStringLiteral(" throw exception: ") +
               result.error);
    fPrint(QStringLiteral("Finish load thumbnail of file: ") + file->filePath() + QStringLiteral(", cost ") +
           elapsedText(timer));
    co_return result;
}

QString FileThumbnailImage::getSizeType(const NasFile &)
{
    return QStringLiteral("240.jpg");
}

// Splits the outcome into bytes and reason. The error pointer is written after a suspension, so
// what it points to must live until the task ends; it is left untouched on success, and the reason
// may be empty.
QCoro::Task<std::optional<QByteArray>> FileThumbnailImage::downloadFileThumbnailFromZR(NasFile file,
                                                                                       QPointer<LoginState> login,
                                                                                       QString *error)
{
    const Bytes got = co_await thumbnailBytesFromZR(std::move(file), std::move(login));
    if (!got.bytes) {
        if (error)
            *error = got.error;
        co_return std::nullopt;
    }
    co_return *got.bytes;
}

QCoro::Task<FileThumbnailImage::Bytes> FileThumbnailImage::thumbnailBytesFromZR(NasFile file,
                                                                                QPointer<LoginState> login)
{
    const QString path = file.intactPath().value_or(QString());
    const std::optional<QString> token = co_await FileProperty::requestFileOperationToken(path, 1, login);
    // The login is tested again because it may have been destroyed while the token was awaited,
    // and it is dereferenced next for the server's address. This way out gives no reason, so
    // reasonOf() adds nothing to the message.
    if (!token || token->isEmpty() || !login)
        co_return Bytes{};
    const QString url =
        kit::joinPath(Config::transferHttpServer(*login), QStringLiteral("/nasforward/getThumbnail?fileName=")) +
        encoded(file.name.value_or(QString())) + QStringLiteral("&filenamepath=") + encoded(path) +
        QStringLiteral("&uploadToken=") + encoded(*token) + QStringLiteral("&sizeType=") + encoded(getSizeType(file));
    // The log masks the address's token as it takes the line.
    fPrint(QStringLiteral("request download thumbnail from ZR uri: ") + url);
    Bytes got = co_await downloadFileBytes(HttpTransfer::fetchRequest(url, s_idleMs, kThumbnailLimitBytes), path);
    if (!got.bytes) {
        fPrint(QStringLiteral("response download thumbnail from ZR failure with ") + path);
        co_return got;
    }
    fPrint(QStringLiteral("response download thumbnail from ZR success with ") + path +
           QStringLiteral(" bytes.length: ") + QString::number(got.bytes->size()) + QStringLiteral(", file.size: ") +
           QString::number(file.size.value_or(0)));
    co_return got;
}

void FileThumbnailImage::closeIdleConnections()
{
    HttpTransfer::closeIdleConnections();
}

void FileThumbnailImage::setIdleMs(int ms)
{
    // Read when a request is built, so fetches already under way keep the time they were given.
    s_idleMs = ms;
}

// Through none of a client's stages: a thumbnail address is signed by itself, and the module's
// headers and tokens have no business at whichever host it names.
QCoro::Task<FileThumbnailImage::Bytes> FileThumbnailImage::downloadFileBytes(RequestOptions request, QString filePath)
{
    const QString url = request.path;
    // Replaces whatever headers the request had. The identity encoding asks the server to send the
    // picture's bytes uncompressed.
    request.headers = {{"Accept-Encoding", "identity"}};
    HttpOutcome outcome = co_await HttpTransfer::fetch(request);
    const RawResponse *answer = std::get_if<RawResponse>(&outcome);
    const HttpError *failed = std::get_if<HttpError>(&outcome);
    // The outcome holds either an answer or an error, and an error may still carry the server's
    // response. Taking the head from whichever has one lets the log and the status test treat both
    // alike.
    const RawResponse *head = answer ? answer : (failed->response ? &*failed->response : nullptr);
    // The log masks the address's token as it takes the line.
    fPrint(QStringLiteral("request ") + url + QStringLiteral(" with response contentType: ") +
           QString::fromLatin1(head ? headerOf(*head, "content-type") : QByteArray()) +
           QStringLiteral(", contentLength: ") +
           QString::fromLatin1(head ? headerOf(*head, "content-length") : QByteArray()));
    QString error;
    QByteArray body;
    // A status of 0 stands for no response at all, as when the connection fails. It lands in the
    // failure branch, where the transport's own message is added.
    const int status = head ? head->statusCode : 0;
    if (status != 200 && status != 206) {
        error = QStringLiteral("download networkImage failed:") + QString::number(status) + QStringLiteral(",image:") +
                filePath;
        if (failed && !failed->response)
            error += QStringLiteral(", ") + failed->message;
    } else {
        body = answer->body;
        // A good status with no body counts as a failure, so the caller gets a reason and not an
        // empty picture.
        if (body.isEmpty())
            error = QStringLiteral("networkImage is empty");
    }
    if (!error.isEmpty()) {
        fPrint(QStringLiteral("file thumbnail download image failed:") + filePath + QStringLiteral(", ") + error);
        co_return Bytes{std::nullopt, error};
    }
    co_return Bytes{std::move(body), {}};
}

// The sources are tried from cheapest to dearest: a local copy, the server's thumbnail, then the
// file's address. The first that applies decides, and if it fails the next one is not tried.
QCoro::Task<FileThumbnailImage::Bytes> FileThumbnailImage::loadFileBytes(FileThumbnailImage provider)
{
    const auto file = provider.m_file;
    const std::optional<QString> local = co_await file->localFile();
    if (local) {
        if (file->isVideoType()) {
            const QString fileUrl = QUrl::fromLocalFile(*local).toString();
            std::optional<QByteArray> cover = co_await FileThumbnailUtil::requestVideoCoverBytes(fileUrl);
            co_return Bytes{std::move(cover), QString()};
        }
        const QString path = *local;
        // Read off the UI thread: a local copy may be a large photo.
        auto work = onPool(FileThumbnailUtil::ioPool(), [path]() -> Bytes {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return {std::nullopt, QStringLiteral("cannot read ") + path};
            return {f.readAll(), {}};
        });
        co_return co_await work;
    }
    // This comes before the Wi-Fi test, so the server's thumbnail is fetched without asking for
    // Wi-Fi. Covers and whole files from an address lie behind that test.
    if (provider.m_thumbnailByZR && file->nasFile())
        co_return co_await thumbnailBytesFromZR(*file->nasFile(), file->login());
    if (!FileThumbnailUtil::wifiConnected())
        co_return Bytes{};
    const QString url = co_await file->downloadUrl();
    if (url.isEmpty())
        co_return Bytes{};
    if (file->isVideoType() && !file->useCoverURL()) {
        std::optional<QByteArray> cover = co_await FileThumbnailUtil::requestVideoCoverBytes(url);
        co_return Bytes{std::move(cover), QString()};
    }
    const QString filePath = file->filePath();
    // A video's cover address: a picture the server made, held as a thumbnail is.
    if (file->isVideoType())
        co_return co_await downloadFileBytes(HttpTransfer::fetchRequest(url, s_idleMs, kThumbnailLimitBytes), filePath);
    // The whole file travels as a transfer does: bounded by its size and its idle time, not by the
    // cap and the whole deadline of a server's thumbnail.
    const qint64 listed = file->size();
    // Refused before any request is sent. A file listed at exactly 67108864 bytes is still
    // fetched, and one byte more is not.
    if (listed > kWholeFileLimitBytes)
        co_return Bytes{std::nullopt, QStringLiteral("file of %1 bytes past the %2 a thumbnail is made from")
                                          .arg(listed)
                                          .arg(kWholeFileLimitBytes)};
    // A listed size of 0 or less tells nothing, so the general cap applies. A file listed at
    // 3000000 bytes may send no more than that.
    const qint64 limit = listed > 0 ? listed : kWholeFileLimitBytes;
    co_return co_await downloadFileBytes(HttpTransfer::fileFetchRequest(url, s_idleMs, limit), filePath);
}

QCoro::Task<FileThumbnailImage::Prepared> FileThumbnailImage::prepareImage(FileThumbnailImage provider,
                                                                           std::function<bool()> wanted)
{
    Prepared out;
    out.got = co_await loadFileBytes(provider);
    // The bytes are returned even when they are not decoded. loadAsyncForImage() can thus tell a
    // picture nobody wants from one whose bytes never came.
    if (!out.got.bytes || out.got.bytes->isEmpty() || (wanted && !wanted()))
        co_return out;
    FileThumbnailUtil::Decoded decoded =
        co_await FileThumbnailUtil::decodeBytesAndSize(*out.got.bytes, provider.m_width, provider.m_height);
    out.image = std::move(decoded.image);
    out.natural = decoded.natural;
    co_return out;
}

std::shared_ptr<FileThumbnailImage::AheadJob> FileThumbnailImage::queueAhead(const FileThumbnailImage &provider,
                                                                             std::function<bool()> wanted)
{
    const auto &file = provider.m_file;
    const auto type = file ? file->fileType() : std::nullopt;
    // Only images: a video's cover comes from the video plug-in, which is not to be asked early.
    if (!type || type->type != MediaType::image || !provider.m_imageLock || provider.m_imageLock->isFrozen())
        return {};
    auto job = std::make_shared<AheadJob>(provider, std::move(wanted));
    // The queue has no timer. It is moved on only here and when a job ends, so without the call
    // below a job added to an idle queue would wait for ever. The job may already be running when
    // it is returned.
    aheadQueue().push_back(job);
    startAhead();
    return job;
}

void FileThumbnailImage::startAhead()
{
    auto &queue = aheadQueue();
    // With ten jobs queued and a limit of 6, six start and four wait; each one that ends lets the
    // next in. Jobs are popped before they start, so a nested call from a job that ends at once
    // cannot start the same one twice.
    while (s_aheadRunning < kFetchAhead && !queue.empty()) {
        const std::shared_ptr<AheadJob> job = queue.front();
        queue.pop_front();
        if (job->state != AheadJob::State::queued)
            continue;
        const ImageLock *lock = job->provider.m_imageLock;
        // A load that is gone, or one of a folder frozen since it queued, is left to do its own work.
        if (!job->useful() || !lock || lock->isFrozen()) {
            job->state = AheadJob::State::claimed;
            continue;
        }
        // State and count are set before prepareImage() is called, since the task runs at once and
        // may finish inside this loop pass. Its continuation must find a count to take back.
        job->state = AheadJob::State::running;
        ++s_aheadRunning;
        const std::weak_ptr<AheadJob> weak = job;
        QCoro::Task<Prepared> preparing = prepareImage(job->provider, [weak] {
            const auto j = weak.lock();
            return j && j->useful();
        });
        unownedStart(preparing.then([job](Prepared prepared) {
            // The place is freed first and the state is done before finish() wakes the load that
            // awaits the future. The queue is moved on last, when the free place can be used.
            --s_aheadRunning;
            job->state = AheadJob::State::done;
            job->promise.addResult(std::move(prepared));
            job->promise.finish();
            startAhead();
        }));
    }
}

QString FileThumbnailImage::reasonOf(const Bytes &got)
{
    return got.error.isEmpty() ? QString() : QStringLiteral(": ") + got.error;
}

QCoro::Task<ThumbnailLoadResult> FileThumbnailImage::loadAsyncForImage(FileThumbnailImage provider,
                                                                       std::shared_ptr<AheadJob> ahead,
                                                                       std::function<bool()> stillWanted)
{
    const auto file = provider.m_file;
    Prepared prepared;
    // A running job is awaited and not repeated, so the bytes are fetched once. A finished job's
    // future gives its picture without a further wait.
    if (ahead && (ahead->state == AheadJob::State::running || ahead->state == AheadJob::State::done)) {
        prepared = co_await ahead->future;
    } else {
        // Let in before its early work started: it does the work now, and the queue skips it.
        if (ahead)
            ahead->state = AheadJob::State::claimed;
        // A row scrolled past while its bytes came is not decoded.
        prepared = co_await prepareImage(provider, stillWanted);
    }
    // Only a load without a picture stops here. One already decoded is finished and cached
    // although its rows have gone, because the costly part is done.
    if (stillWanted && !stillWanted() && prepared.image.isNull())
        co_return ThumbnailLoadResult::failure(QStringLiteral("thumbnail no longer shown : ") + file->thumbnailKey());
    const Bytes &got = prepared.got;
    if (!got.bytes || got.bytes->isEmpty()) {
        const QString error =
            QStringLiteral("file thumbnail image request image bytes failed ") + file->filePath() + reasonOf(got);
        Log::shared().warning(QStringLiteral("videoThumb"), QStringLiteral("fetch thumbnail failure"), error);
        co_return ThumbnailLoadResult::failure(error);
    }
    QImage image = std::move(prepared.image);
    if (image.isNull()) {
        const QString error = QStringLiteral("file thumbnail image decode failed ") + file->filePath();
        Log::shared().warning(QStringLiteral("videoThumb"), QStringLiteral("fetch thumbnail failure"), error);
        co_return ThumbnailLoadResult::failure(error);
    }
    // The disk cache keeps what is shown: server bytes no larger than that are kept as they came,
    // anything bigger (or decoded from elsewhere) at display size, so a cache hit decodes a small file.
    const QSize natural = prepared.natural;
    // The product is taken in 64 bits because a picture of 60000x40000 has 2400000000 pixels, more
    // than an int holds. As an example, bytes holding 240x180 shown at 120x90 compare 43200 with
    // 10800 and count as larger. An unknown natural size does not.
    const bool larger =
        natural.isValid() && qint64(natural.width()) * natural.height() > qint64(image.width()) * image.height();
    // Neither save is awaited, so the picture is returned and the permit goes back without waiting
    // for the disk.
    if (provider.m_thumbnailByZR && !larger)
        unownedStart(FileThumbnailCache::saveFileThumbBytesToCache(file->login(), *got.bytes, file->thumbnailKey(),
                                                                   provider.m_thumbKey));
    else
        unownedStart(
            FileThumbnailCache::saveImageToCache(file->login(), file->thumbnailKey(), provider.m_thumbKey, image));
    co_return ThumbnailLoadResult{std::move(image), {}};
}

QCoro::Task<ThumbnailLoadResult> FileThumbnailImage::loadAsyncForVideo(FileThumbnailImage provider)
{
    const auto file = provider.m_file;
    const Bytes got = co_await loadFileBytes(provider);
    if (!got.bytes || got.bytes->isEmpty())
        co_return ThumbnailLoadResult::failure(
            QStringLiteral("file thumbnail image request video cover bytes failed ") + file->filePath() +
            reasonOf(got));
    QImage image = co_await FileThumbnailUtil::decodeBytes(*got.bytes, provider.m_width, provider.m_height);
    if (image.isNull())
        co_return ThumbnailLoadResult::failure(QStringLiteral("file thumbnail image decode failed ") +
                                               file->filePath());
    const QString fileKey = file->thumbnailKey();
    // Awaited, unlike the image and PDF saves, because the log below reports the outcome. The
    // permit, if there is one, is held until the write ends, and a failed save does not cost the
    // caller the picture.
    const bool saved =
        co_await FileThumbnailCache::saveImageToCache(file->login(), fileKey, provider.m_thumbKey, image);
    if (file->kind() == ThumbnailSource::Kind::cameraRecording)
        fPrint(QStringLiteral("save file.cache: ") + file->toString() + QStringLiteral(" with key: ") +
               file->thumbnailKey() + QStringLiteral(" return ") +
               (saved ? QStringLiteral("success") : QStringLiteral("fail")));
    co_return ThumbnailLoadResult{std::move(image), {}};
}

QCoro::Task<ThumbnailLoadResult> FileThumbnailImage::loadAsyncForPdf(FileThumbnailImage provider)
{
    const auto file = provider.m_file;
    const Bytes got = co_await loadFileBytes(provider);
    if (!got.bytes || got.bytes->isEmpty())
        co_return ThumbnailLoadResult::failure(QStringLiteral("file thumbnail image request pdf bytes failed ") +
                                               file->filePath() + reasonOf(got));
    QImage page = co_await FileThumbnailUtil::renderPdfFirstPage(*got.bytes);
    if (page.isNull())
        co_return ThumbnailLoadResult::failure(QStringLiteral("file thumbnail pdf render failed ") + file->filePath());
    // Reached only with a rendered page, so a failed fetch or render leaves nothing on disk and a
    // later load tries again.
    unownedStart(FileThumbnailCache::saveImageToCache(file->login(), file->thumbnailKey(), provider.m_thumbKey, page));
    co_return ThumbnailLoadResult{std::move(page), {}};
}
