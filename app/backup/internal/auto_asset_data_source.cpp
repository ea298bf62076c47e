/*
 * Tracks in memory which photos are waiting, uploading, synced or failed, and writes status
 * changes to the asset table. One index maps an asset id to a set of list bits and to its place in
 * a dense record store, so a membership test needs no list search. initialize() must run first, as
 * it opens the database and loads the rows; addAssets() then adds new photos,
 * getUnSyncedOrderByCreateTime() picks a batch, uploadFiles() marks it as uploading, and
 * syncedFile() or syncFailedFile() takes the outcome. The lists, not the status field of a stored
 * record, tell where a photo stands during the session.
 */
#include "backup/internal/auto_asset_data_source.h"

#include <core/logger/log.h>
#include <login/repository/login_state.h>
#include <transfer_base/db/asset_table_operation.h>
#include <transfer_base/db/file_assets_database.h>
#include <transfer_base/db/transfer_databases.h>

#include <QPointer>

#include <algorithm>
#include <vector>

namespace {
const QString kAutoAssetDataSourceTag = QStringLiteral("autobackup");
constexpr int kBatch = 100;
}  // namespace

// Bit and list entry always change together, so the bit can stand in for a search of the list and
// an id is never listed twice. False means it was already there.
bool AutoAssetDataSource::add(Collection &c, const QString &id)
{
    Entry &e = m_index[id];
    if (e.in & c.bit)
        return false;
    e.in |= c.bit;
    c.list.append(id);
    return true;
}

bool AutoAssetDataSource::remove(Collection &c, const QString &id)
{
    const auto it = m_index.find(id);
    if (it == m_index.end() || !(it->in & c.bit))
        return false;
    it->in &= ~c.bit;
    // The index entry lives as long as a list or a record needs it. After the erase the iterator
    // is dead, so the bit has to be cleared before.
    if (!it->in && it->record < 0)
        m_index.erase(it);
    c.list.removeOne(id);
    return true;
}

// Clears the bits id by id and empties the list in one go; calling remove() for each would search
// the list every time.
void AutoAssetDataSource::clear(Collection &c)
{
    for (const QString &id : std::as_const(c.list)) {
        const auto it = m_index.find(id);
        if (it == m_index.end())
            continue;
        it->in &= ~c.bit;
        if (!it->in && it->record < 0)
            m_index.erase(it);
    }
    c.list.clear();
}

// The pointer leads into the record store and holds only until a record is added or dropped; copy
// the record if it is needed longer.
const UploadAssetFile *AutoAssetDataSource::recordOf(const QString &id) const
{
    const auto it = m_index.constFind(id);
    return it == m_index.cend() || it->record < 0 ? nullptr : &m_store.at(it->record);
}

void AutoAssetDataSource::putRecord(const UploadAssetFile &file)
{
    Entry &e = m_index[file.assetId];
    if (e.record >= 0) {
        m_store[e.record] = file;
        return;
    }
    e.record = qint32(m_store.size());
    m_store.append(file);
}

// Example: with 5 records, dropping the one at place 1 moves the record from place 4 to place 1,
// points its index entry there and cuts the store to 4. The order of the store therefore means
// nothing.
void AutoAssetDataSource::dropRecord(const QString &id)
{
    const auto it = m_index.find(id);
    if (it == m_index.end() || it->record < 0)
        return;
    // The last record takes the freed place, so the store stays without holes.
    const qint32 at = it->record;
    const qint32 last = qint32(m_store.size() - 1);
    // A list may still hold the id, so the entry then stays and only loses its record.
    if (!it->in)
        m_index.erase(it);
    else
        it->record = -1;
    // When the dropped record is itself the last, this must be skipped: the index lookup inside
    // would create the entry again that was just erased.
    if (at != last) {
        m_store[at] = std::move(m_store[last]);
        m_index[m_store.at(at).assetId].record = at;
    }
    m_store.removeLast();
}

AutoAssetDataSource::AutoAssetDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records, QObject *parent)
    : QObject(parent), m_login(login), m_records(std::move(records))
{
}

AutoAssetDataSource::~AutoAssetDataSource()
{
    // close() sets the pointer to null, so a database it has already given back is not closed a
    // second time here.
    if (m_db)
        TransferDatabases::closeAssets(m_records);
}

QList<UploadAssetFile> AutoAssetDataSource::records(const QList<QString> &ids) const
{
    QList<UploadAssetFile> out;
    out.reserve(ids.size());
    for (const QString &id : ids) {
        const UploadAssetFile *file = recordOf(id);
        // An unknown id gives an empty record instead of being left out, so result and ids match
        // position by position.
        out << (file ? *file : UploadAssetFile());
    }
    return out;
}

std::optional<UploadAssetFile> AutoAssetDataSource::record(const QString &assetId) const
{
    const UploadAssetFile *file = recordOf(assetId);
    return file ? std::optional<UploadAssetFile>(*file) : std::nullopt;
}

// Starts the write without waiting for it; the lists are the caller's task, and a failed write is
// only logged. Without a database nothing is written and the backup goes on in memory.
void AutoAssetDataSource::writeStatus(const QString &assetId, UploadAssetFileStatus status)
{
    if (!m_db)
        return;
    m_work.start(AssetTableOperation::updateStatus(m_db, assetId, qint64(status)), [assetId](DbResult<qint64> done) {
        if (!done.isOk())
            Log::shared().warning(kAutoAssetDataSourceTag,
                                  QStringLiteral("status of an asset not written: ") + done.error);
    });
}

// True also when there is no database, since the lists then work in memory alone. False leaves the
// initialized flag unset, so a later call tries to read again.
QCoro::Task<bool> AutoAssetDataSource::initialize()
{
    if (m_initialized)
        co_return true;
    QPointer<AutoAssetDataSource> self(this);
    const QString key = m_login ? m_login->signedInMobile() : QString();
    m_db = TransferDatabases::assets(m_records, key);
    if (!m_db) {
        Log::shared().warning(kAutoAssetDataSourceTag,
                              QStringLiteral("no photo-backup database without a signed-in mobile"));
        m_initialized = true;
        co_return true;
    }
    const DbResult<QList<AssetModelData>> rows = co_await AssetTableOperation::queryAllAssets(m_db);
    if (!self)
        co_return false;
    if (!rows.isOk()) {
        Log::shared().warning(kAutoAssetDataSourceTag,
                              QStringLiteral("photo-backup records cannot be read: ") + rows.error);
        co_return false;
    }
    // Two callers may have waited for the query at the same time; the one that resumes second must
    // not load the rows again.
    if (m_initialized)
        co_return true;
    m_store.reserve(m_store.size() + rows.value->size());
    m_index.reserve(m_index.size() + rows.value->size());
    for (const AssetModelData &row : *rows.value) {
        // Only the first row of an id counts, and a status such as 5 or -1 is skipped before it
        // could reach the cast below.
        if (holds(m_all, row.assetId) || row.status < 0 || row.status > 4)
            continue;
        UploadAssetFile file;
        file.assetId = row.assetId;
        file.fileName = row.fileName;
        file.localPath = row.localPath;
        file.fileType = row.fileType;
        file.assetCreateTime = row.assetCreateTime;
        file.assetModifyedTime = row.assetModifyedTime;
        file.status = UploadAssetFileStatus(row.status);
        putRecord(file);
        add(m_all, file.assetId);
        switch (file.status) {
            case UploadAssetFileStatus::idle:
                add(m_unSynced, file.assetId);
                break;
            case UploadAssetFileStatus::uploading:
                add(m_syncing, file.assetId);
                break;
            case UploadAssetFileStatus::uploadFailed:
                add(m_syncFailed, file.assetId);
                break;
            case UploadAssetFileStatus::uploadSuccess:
                add(m_synced, file.assetId);
                break;
            // Stays known without being in a working list, so addAssets() does not take the photo
            // for a new one; resumeDeletedAssets() can bring it back.
            case UploadAssetFileStatus::localDeleted:
                break;
        }
    }
    sortUnSynced();
    m_initialized = true;
    emit changed();
    co_return true;
}

void AutoAssetDataSource::sortUnSynced()
{
    // Newest first; an absent time counts as 0. Ties keep their order, so the sort is stable
    // and total. Each record's time is read once, not once per comparison.
    QList<QString> &ids = m_unSynced.list;
    if (ids.size() < 2)
        return;
    std::vector<std::pair<double, qsizetype>> keyed;
    keyed.reserve(size_t(ids.size()));
    bool newestFirst = true;
    bool oldestFirst = true;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const UploadAssetFile *file = recordOf(ids.at(i));
        const double time = file ? file->assetCreateTime.value_or(0.0) : 0.0;
        if (i) {
            // Equal times still count as newest first (5, 5, 3) but not as oldest first (1, 2, 2),
            // because reversing the list would swap the two equal ones.
            newestFirst = newestFirst && keyed.back().first >= time;
            oldestFirst = oldestFirst && keyed.back().first < time;
        }
        keyed.emplace_back(time, i);
    }
    // A library scan lists its assets oldest first: no two alike, so reversed is sorted.
    if (newestFirst)
        return;
    if (oldestFirst) {
        std::reverse(ids.begin(), ids.end());
        return;
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // The ids move along the cycles of the order found, in place.
    for (qsizetype start = 0; start < ids.size(); ++start) {
        // After the sort, second is the old position of the id that belongs here, or -1 once
        // placed. Times 2, 3, 1 for a, b, c sort to old positions 1, 0, 2: a is held, b moves to
        // place 0, a goes to place 1, and c already stands right.
        if (keyed[size_t(start)].second < 0 || keyed[size_t(start)].second == start)
            continue;
        QString held = std::move(ids[start]);
        qsizetype to = start;
        for (;;) {
            const qsizetype from = keyed[size_t(to)].second;
            keyed[size_t(to)].second = -1;
            if (from == start) {
                ids[to] = std::move(held);
                break;
            }
            ids[to] = std::move(ids[from]);
            to = from;
        }
    }
}

QCoro::Task<> AutoAssetDataSource::addAssets(QList<UploadAssetFile> files)
{
    QPointer<AutoAssetDataSource> self(this);
    // A first scan of the library hands over thousands at once: room is made once for the new
    // ones, and the new records take the place of the offered ones in the list itself, which is
    // copied only when the caller kept it. Into an empty store the list goes as it is.
    const qsizetype fresh =
        std::count_if(files.cbegin(), files.cend(), [this](const UploadAssetFile &f) { return !isKnown(f.assetId); });
    // With an empty store the compacted list itself becomes the store, so a photo's place in that
    // list is already its record number.
    const bool adopt = m_store.isEmpty();
    if (fresh) {
        m_index.reserve(m_index.size() + fresh);
        m_all.list.reserve(m_all.list.size() + fresh);
        m_unSynced.list.reserve(m_unSynced.list.size() + fresh);
        if (!adopt)
            m_store.reserve(m_store.size() + fresh);
    }
    qsizetype added = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Nothing else enters the index while this entry is in use.
        Entry &e = m_index[files.at(i).assetId];
        // This also drops a repeat inside the same list, since its first occurrence has set the
        // bit by now.
        if (e.in & m_all.bit)
            continue;
        // New photos close up to the front: from known, new, new the last two move to places 0 and
        // 1, and the list is cut to 2 afterwards. The target is always behind the read position,
        // so nothing unread is overwritten.
        if (added != i)
            files[added] = std::move(files[i]);
        UploadAssetFile &file = files[added];
        // Name and size must both match an entry listed from the NAS. A photo without a known size
        // counts as not there and waits for upload.
        const bool onNas = file.fileSize && m_remoteSynced.contains(file.fileName.value_or(QString()), *file.fileSize);
        file.status = onNas ? UploadAssetFileStatus::uploadSuccess : UploadAssetFileStatus::idle;
        e.in |= m_all.bit;
        m_all.list.append(file.assetId);
        Collection &to = onNas ? m_synced : m_unSynced;
        // updateFilesSynced() can have listed an id before its photo was added here, so the bit
        // may already be set.
        if (!(e.in & to.bit)) {
            e.in |= to.bit;
            to.list.append(file.assetId);
        }
        if (adopt) {
            e.record = qint32(added);
        } else if (e.record >= 0) {
            m_store[e.record] = file;
        } else {
            e.record = qint32(m_store.size());
            m_store.append(file);
        }
        ++added;
    }
    // Left untouched when nothing was new: a shared list would be copied to be emptied.
    if (added == 0)
        files = {};
    else if (added < files.size())
        files.resize(added);
    // Qt lists share their data, so this copies no records until one side is changed. It has to
    // come after the resize, or leftover moved-from entries would enter the store.
    if (adopt)
        m_store = files;
    sortUnSynced();
    emit changed();
    if (!m_db || files.isEmpty())
        co_return;
    // The lists are complete and announced before this wait. If the insert fails, the photos are
    // still backed up in this session but have no new row for the next start. No member is used
    // after the wait.
    const DbResult<qint64> stored = co_await AssetTableOperation::insertAll(m_db, std::move(files));
    if (!stored.isOk())
        Log::shared().warning(kAutoAssetDataSourceTag, QStringLiteral("new assets not recorded: ") + stored.error);
}

QList<UploadAssetFile> AutoAssetDataSource::getUnSyncedOrderByCreateTime() const
{
    const QList<QString> &ids = m_unSynced.list;
    // The batch comes from the tail, so the oldest photos go first: of 250 waiting, places 150 to
    // 249 are taken. Ids appended since the last sort, as by retryFailedFiles(), also stand at the
    // tail. Nothing is removed here; uploadFiles() does that.
    return records(ids.size() <= kBatch ? ids : ids.mid(ids.size() - kBatch));
}

void AutoAssetDataSource::uploadFiles(const QList<UploadAssetFile> &files)
{
    for (const UploadAssetFile &file : files) {
        // Added to the new list before leaving the old one, so the index entry is never without an
        // owner in between and is not erased and rebuilt.
        add(m_syncing, file.assetId);
        remove(m_unSynced, file.assetId);
        writeStatus(file.assetId, UploadAssetFileStatus::uploading);
    }
    emit changed();
}

void AutoAssetDataSource::syncedFile(const QString &assetId)
{
    // The status is written even for an asset not known in memory; only the lists depend on it
    // being known.
    writeStatus(assetId, UploadAssetFileStatus::uploadSuccess);
    if (!holds(m_all, assetId))
        return;
    remove(m_syncFailed, assetId);
    remove(m_syncing, assetId);
    // A success can arrive while the photo is listed as failed or waiting again, so it is taken
    // out of those lists too and not handed out once more.
    remove(m_unSynced, assetId);
    add(m_synced, assetId);
    emit changed();
}

void AutoAssetDataSource::syncFailedFile(const QString &assetId)
{
    writeStatus(assetId, UploadAssetFileStatus::uploadFailed);
    if (!holds(m_all, assetId))
        return;
    remove(m_syncing, assetId);
    // A failed photo stays here, out of the waiting list, until retryFailedFiles() moves it back.
    add(m_syncFailed, assetId);
    emit changed();
}

void AutoAssetDataSource::updateFilesSynced(const QList<UploadAssetFile> &files)
{
    for (const UploadAssetFile &file : files) {
        if (holds(m_synced, file.assetId))
            continue;
        writeStatus(file.assetId, UploadAssetFileStatus::uploadSuccess);
        add(m_synced, file.assetId);
        // Found on the NAS: it no longer waits, and is not failed either.
        remove(m_unSynced, file.assetId);
        remove(m_syncFailed, file.assetId);
    }
    emit changed();
}

void AutoAssetDataSource::updateFilesNotSynced(const QList<UploadAssetFile> &files)
{
    for (const UploadAssetFile &file : files) {
        // Only photos held as synced go back to waiting; those uploading or failed keep their
        // place.
        if (!holds(m_synced, file.assetId))
            continue;
        writeStatus(file.assetId, UploadAssetFileStatus::idle);
        add(m_unSynced, file.assetId);
        remove(m_synced, file.assetId);
    }
    emit changed();
}

void AutoAssetDataSource::updateFilesRemoteSynced(const QList<RemoteAssetEntry> &entries)
{
    // The container can hold a pair more than once, so a repeated listing would make it grow. One
    // name with two different sizes is kept as two entries.
    for (const RemoteAssetEntry &entry : entries)
        if (!m_remoteSynced.contains(entry.name, entry.size))
            m_remoteSynced.insert(entry.name, entry.size);
}

void AutoAssetDataSource::resetAllFiles()
{
    // Walks the list of all known photos, which the calls inside do not change. Photos loaded as
    // locally deleted are among them and wait again as well.
    for (const QString &id : std::as_const(m_all.list)) {
        add(m_unSynced, id);
        remove(m_synced, id);
        remove(m_syncing, id);
        writeStatus(id, UploadAssetFileStatus::idle);
    }
    emit changed();
}

void AutoAssetDataSource::retryFailedFiles()
{
    // A photo that has since been removed, is uploading or is synced does not wait again. The
    // table is not written here, so after a restart such a photo loads as failed until its next
    // status is stored.
    for (const QString &id : std::as_const(m_syncFailed.list))
        if (holds(m_all, id) && !holds(m_syncing, id) && !holds(m_synced, id))
            add(m_unSynced, id);
    clear(m_syncFailed);
    emit changed();
}

// Returns the count reported by the database, or -1 without a database, after a failed update or
// when this object went away. The lists are moved even if the update failed.
QCoro::Task<qint64> AutoAssetDataSource::cancelAllFiles()
{
    QPointer<AutoAssetDataSource> self(this);
    qint64 count = -1;
    if (m_db) {
        const DbResult<qint64> done = co_await AssetTableOperation::updateAllSyncingAssetsToInit(m_db);
        if (!self)
            co_return -1;
        count = done.value.value_or(-1);
    }
    // Added to the waiting list before the uploading list is cleared, since the clear empties the
    // very list being walked.
    for (const QString &id : std::as_const(m_syncing.list)) add(m_unSynced, id);
    clear(m_syncing);
    emit changed();
    co_return count;
}

QCoro::Task<std::optional<qint64>> AutoAssetDataSource::deleteUploadAssetFile(UploadAssetFile file)
{
    QPointer<AutoAssetDataSource> self(this);
    const UploadAssetFile *known = recordOf(file.assetId);
    // A copy, because dropping the record below would leave the pointer dangling. The stored
    // record wins over the one passed in.
    const UploadAssetFile current = known ? *known : file;
    if (current.status == UploadAssetFileStatus::uploadSuccess || holds(m_synced, file.assetId))
        co_return std::nullopt;
    remove(m_all, file.assetId);
    remove(m_unSynced, file.assetId);
    remove(m_syncing, file.assetId);
    // The failed list may still name the photo, and its record is kept for that.
    if (!holds(m_syncFailed, file.assetId))
        dropRecord(file.assetId);
    emit changed();
    if (!m_db)
        co_return std::nullopt;
    const DbResult<qint64> done =
        co_await AssetTableOperation::updateStatus(m_db, file.assetId, qint64(UploadAssetFileStatus::localDeleted));
    if (!self || !done.isOk())
        co_return std::nullopt;
    co_return *done.value;
}

QCoro::Task<> AutoAssetDataSource::deleteNotExistedAsset(QList<UploadAssetFile> files)
{
    QPointer<AutoAssetDataSource> self(this);
    for (const UploadAssetFile &file : files) {
        // One at a time: each deletion waits for its database write, during which this object may
        // go away.
        co_await deleteUploadAssetFile(file);
        if (!self)
            co_return;
    }
}

void AutoAssetDataSource::deleteTaskAsset(const QString &assetId)
{
    const std::optional<UploadAssetFile> found = record(assetId);
    // Only a photo that is uploading is dropped; for one that is waiting, failed or synced the
    // call does nothing.
    if (found && holds(m_syncing, assetId))
        m_work.start(deleteUploadAssetFile(*found));
}

QCoro::Task<> AutoAssetDataSource::resumeDeletedAssets(UploadAssetFile file)
{
    const UploadAssetFile *known = recordOf(file.assetId);
    // The passed file serves when the record was dropped at deletion; otherwise the stored one is
    // reused with its status set back.
    UploadAssetFile resumed = known ? *known : file;
    resumed.status = UploadAssetFileStatus::idle;
    putRecord(resumed);
    add(m_all, file.assetId);
    add(m_unSynced, file.assetId);
    emit changed();
    if (!m_db)
        co_return;
    co_await AssetTableOperation::updateStatus(m_db, file.assetId, qint64(UploadAssetFileStatus::idle));
}

QCoro::Task<> AutoAssetDataSource::close()
{
    // The lists are emptied directly, without clearing bits one by one, because the whole index
    // goes right after.
    for (Collection *c : {&m_all, &m_unSynced, &m_syncing, &m_synced, &m_syncFailed}) c->list.clear();
    m_index.clear();
    m_store.clear();
    // Lets a later initialize() open the database and load the rows again.
    m_initialized = false;
    if (m_db) {
        m_db = nullptr;
        TransferDatabases::closeAssets(m_records);
    }
    emit changed();
    co_return;
}

BackupProgress AutoAssetDataSource::progress() const
{
    BackupProgress p;
    p.synced = m_synced.list.size();
    p.uploading = m_syncing.list.size();
    p.waiting = m_unSynced.list.size();
    p.failed = m_syncFailed.list.size();
    // The sum of the four lists, not the number of known photos: 3 synced, 1 uploading, 5 waiting
    // and 1 failed give 10, and a photo loaded as locally deleted is not counted.
    p.total = p.synced + p.uploading + p.waiting + p.failed;
    return p;
}
