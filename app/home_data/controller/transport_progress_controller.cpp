/*
 * Turns the unfinished rows of three transfer lists, and a stored counter for each, into the
 * progress lines of a card. Kinds are plain ints throughout: 0 storage download, 1 upload, 2 album
 * download. A timer tick, or a list change that starts or ends a kind, launches changeText(),
 * which reads the counters asynchronously and then publishes all lines together. cardSlot() is
 * worked out on demand from the last count and the live lists, so it can change between counts;
 * slotChanged() tells the page to ask again.
 */
#include "home_data/controller/transport_progress_controller.h"

#include <download/download_data_source.h>
#include <download/download_manager.h>
#include <login/local/local_storage.h>
#include <upload/upload_data_source.h>
#include <upload/upload_manager.h>

#include <QPointer>

#include <algorithm>

#include <array>

namespace {
// Indexed by kind, so the order has to stay storage, upload, album.
const QString kTitles[] = {QStringLiteral("当前下载"), QStringLiteral("当前上传"), QStringLiteral("保存相册")};

QString counterKey(int type)
{
    switch (type) {
        case 0:
            return DownloadManager::kStorageCountKey;
        case 1:
            return UploadDataSource::kUploadCountKey;
        default:
            return DownloadManager::kAlbumCountKey;
    }
}
}  // namespace

TransportProgressController::TransportProgressController(DownloadManager *downloads, UploadManager *uploads,
                                                         QObject *parent)
    : QObject(parent)
    , m_downloads(downloads)
    , m_uploads(uploads)
    , m_storage(initialState(0))
    , m_upload(initialState(1))
    , m_albume(initialState(2))
{
    connect(&m_timer, &QTimer::timeout, this, [this] { m_work.start(changeText()); });
}

// A missing manager or data source counts as zero rows, which makes that kind look idle to the
// callers.
int TransportProgressController::remainingOf(int type) const
{
    if (type == 1)
        return m_uploads ? m_uploads->uploadDataSource().rowCount(UploadFileStatus::uploading) : 0;
    const DownloadDataSource *source =
        m_downloads ? m_downloads->getDataSource(type == 0 ? DownloadType::storage : DownloadType::album) : nullptr;
    return source ? int(source->downloadingList().size()) : 0;
}

int TransportProgressController::runningKinds() const
{
    // Bit n stands for kind n: storage and album running without uploads give 1 + 4 = 5.
    int kinds = 0;
    for (int type = 0; type < 3; ++type) {
        if (remainingOf(type) > 0)
            kinds |= 1 << type;
    }
    return kinds;
}

void TransportProgressController::rowsChanged()
{
    const int kinds = runningKinds();
    // Only a kind starting or ending passes here; going from five rows to four in one kind waits
    // for the next tick.
    if (kinds == m_seenKinds)
        return;
    m_seenKinds = kinds;
    // The slot is announced before the count starts, because changeText() may wait on storage
    // while cardSlot() already sees the new rows.
    emit slotChanged();
    m_work.start(changeText());
}

void TransportProgressController::expectRows()
{
    m_expectCounts = 2;
    emit slotChanged();
}

TransportProgressController::CardSlot TransportProgressController::cardSlot() const
{
    // The order of the tests matters: counted lines win over everything, then expected rows, then
    // lists still loading, then rows that run but have no line yet. Only when none of these holds
    // is the place given up.
    if (m_counted && m_showProgress)
        return CardSlot::shown;
    if (m_expectCounts > 0)
        return CardSlot::reserved;
    const DownloadDataSource *album = m_downloads ? m_downloads->getDataSource(DownloadType::album) : nullptr;
    const DownloadDataSource *storage = m_downloads ? m_downloads->getDataSource(DownloadType::storage) : nullptr;
    const bool loaded = (!album || album->isInitialized()) && (!storage || storage->isInitialized()) &&
                        (!m_uploads || m_uploads->uploadDataSource().isInitialized());
    if (!loaded)
        return CardSlot::reserved;
    for (int type = 0; type < 3; ++type) {
        if (remainingOf(type) > 0)
            return CardSlot::reserved;
    }
    return CardSlot::none;
}

UpAndDownState TransportProgressController::initialState(int type)
{
    UpAndDownState state;
    state.type = type;
    state.title = kTitles[type];
    return state;
}

UpAndDownState TransportProgressController::lineFor(int type, qint64 counter, int remaining)
{
    UpAndDownState state = initialState(type);
    // The counter can lag behind the rows or be missing, so the total never drops below what is
    // left. Counter 5 with 2 rows left gives 3/5 and 0.6; counter 1 with 4 rows left gives 0/4.
    // With rows left, done stays below total, which keeps the fraction under 1.
    const qint64 total = std::max<qint64>(std::max<qint64>(counter, 0), remaining);
    const qint64 done = total - remaining;
    state.schedule = total > 0 ? double(done) / double(total) : 0;
    state.scheduleText = QString::number(done) + QLatin1Char('/') + QString::number(total);
    return state;
}

void TransportProgressController::onInit(std::chrono::milliseconds interval)
{
    if (m_started)
        return;
    m_started = true;
    // Runs only while this controller lives (the scope is its member).
    const auto loaded = [this] { emit slotChanged(); };
    if (m_downloads) {
        if (DownloadDataSource *album = m_downloads->getDataSource(DownloadType::album))
            m_work.start(album->initialize(), loaded);
        if (DownloadDataSource *storage = m_downloads->getDataSource(DownloadType::storage))
            m_work.start(storage->initialize(), loaded);
    }
    if (m_uploads)
        m_work.start(m_uploads->uploadDataSource().initialize(), loaded);
    // Rows added or finished between refreshes (an upload started from the home page's "+").
    if (m_downloads) {
        for (const DownloadType type : {DownloadType::album, DownloadType::storage}) {
            if (DownloadDataSource *source = m_downloads->getDataSource(type))
                connect(source, &DownloadDataSource::changed, this, &TransportProgressController::rowsChanged);
        }
    }
    if (m_uploads)
        connect(&m_uploads->uploadDataSource(), &UploadDataSource::changed, this,
                &TransportProgressController::rowsChanged);
    m_timer.start(interval);
}

void TransportProgressController::onClose()
{
    // Only the tick stops; the list connections stay, so rowsChanged() can still start a count.
    m_timer.stop();
}

QCoro::Task<void> TransportProgressController::changeText()
{
    QPointer<TransportProgressController> self(this);
    // Ticks and list changes can overlap while counters are being read; taking a number here lets
    // the newest call win.
    const int generation = ++m_generation;
    // Storage, upload, album: the order of the lines.
    std::array<int, 3> remaining{};
    for (int type = 0; type < 3; ++type) remaining[type] = remainingOf(type);
    std::array<qint64, 3> counters{};
    for (int type = 0; type < 3; ++type) {
        // An idle kind needs no counter, so its storage read is skipped and its value stays 0.
        if (remaining[type] == 0)
            continue;
        const std::optional<qint64> stored = co_await LocalStorage::fetchInt(counterKey(type));
        if (!self)
            co_return;
        counters[type] = stored.value_or(0);
    }
    // No wait follows this check, so the members below are replaced in one go and no newer refresh
    // can slip in between.
    if (generation != m_generation)
        co_return;
    // The rows may have moved on during the reads; a kind counts by what it has now.
    QList<UpAndDownState> lines;
    for (int type = 0; type < 3; ++type) {
        // A kind that ended during the reads drops out here. One that started meanwhile has
        // counter 0, so its total is just its rows, such as 0/3, until the next count.
        remaining[type] = remainingOf(type);
        if (remaining[type] == 0)
            continue;
        const UpAndDownState line = lineFor(type, counters[type], remaining[type]);
        (type == 0 ? m_storage : type == 1 ? m_upload : m_albume) = line;
        lines << line;
    }
    m_upAndDownStates = lines;
    m_showProgress = !lines.isEmpty();
    m_counted = true;
    // Lines appearing end the expectation at once; otherwise each completed count uses up one of
    // the two granted by expectRows(), and the floor of 0 covers counts nobody was waiting for.
    m_expectCounts = m_showProgress ? 0 : std::max(0, m_expectCounts - 1);
    if (lines.size() != m_lastCount) {
        m_lastCount = int(lines.size());
        QMetaObject::invokeMethod(this, &TransportProgressController::doRefresh, Qt::QueuedConnection);
    }
    // Clears the counters of idle kinds so the next batch starts afresh: a leftover 10 would make
    // two new rows read 8/10.
    for (int type = 0; type < 3; ++type) {
        if (remaining[type] == 0)
            m_work.start(LocalStorage::saveInt(counterKey(type), 0));
    }
    emit updated();
}
