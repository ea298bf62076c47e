#include "backup/internal/auto_asset_data_source.h"

#include <core/logger/log.h>
#include <login/repository/login_state.h>
#include <transfer_base/db/asset_table_operation.h>
#include <transfer_base/db/file_assets_database.h>

#include <QPointer>

#include <algorithm>
#include <vector>

namespace {
const QString kAutoAssetDataSourceTag = QStringLiteral("autobackup");
constexpr int kBatch = 100;
}  // namespace

bool AutoAssetDataSource::Collection::add(const QString &id)
{
    if (index.contains(id))
        return false;
    index.insert(id);
    list.append(id);
    return true;
}

bool AutoAssetDataSource::Collection::remove(const QString &id)
{
    if (!index.remove(id))
        return false;
    list.removeOne(id);
    return true;
}

void AutoAssetDataSource::Collection::reserve(qsizetype size)
{
    list.reserve(size);
    index.reserve(size);
}

void AutoAssetDataSource::Collection::clear()
{
    list.clear();
    index.clear();
}

AutoAssetDataSource::AutoAssetDataSource(LoginState *login, QObject *parent) : QObject(parent), m_login(login) {}

AutoAssetDataSource::~AutoAssetDataSource()
{
    if (m_db)
        FileAssetsDatabase::closeDatabase();
}

QList<UploadAssetFile> AutoAssetDataSource::records(const QList<QString> &ids) const
{
    QList<UploadAssetFile> out;
    out.reserve(ids.size());
    for (const QString &id : ids) out << m_records.value(id);
    return out;
}

std::optional<UploadAssetFile> AutoAssetDataSource::record(const QString &assetId) const
{
    const auto it = m_records.constFind(assetId);
    return it == m_records.constEnd() ? std::nullopt : std::optional<UploadAssetFile>(*it);
}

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

QCoro::Task<bool> AutoAssetDataSource::initialize()
{
    if (m_initialized)
        co_return true;
    QPointer<AutoAssetDataSource> self(this);
    const QString key = m_login ? m_login->signedInMobile() : QString();
    m_db = FileAssetsDatabase::getInstance(key);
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
    if (m_initialized)
        co_return true;
    for (const AssetModelData &row : *rows.value) {
        if (m_all.contains(row.assetId) || row.status < 0 || row.status > 4)
            continue;
        UploadAssetFile file;
        file.assetId = row.assetId;
        file.fileName = row.fileName;
        file.localPath = row.localPath;
        file.fileType = row.fileType;
        file.assetCreateTime = row.assetCreateTime;
        file.assetModifyedTime = row.assetModifyedTime;
        file.status = UploadAssetFileStatus(row.status);
        m_records.insert(file.assetId, file);
        m_all.add(file.assetId);
        switch (file.status) {
            case UploadAssetFileStatus::idle:
                m_unSynced.add(file.assetId);
                break;
            case UploadAssetFileStatus::uploading:
                m_syncing.add(file.assetId);
                break;
            case UploadAssetFileStatus::uploadFailed:
                m_syncFailed.add(file.assetId);
                break;
            case UploadAssetFileStatus::uploadSuccess:
                m_synced.add(file.assetId);
                break;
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
    std::vector<std::pair<double, qsizetype>> keyed;
    keyed.reserve(size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto record = m_records.constFind(ids.at(i));
        keyed.emplace_back(record == m_records.cend() ? 0.0 : record->assetCreateTime.value_or(0.0), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QString> sorted;
    sorted.reserve(ids.size());
    for (const auto &k : keyed) sorted.append(std::move(ids[k.second]));
    ids = std::move(sorted);
}

QCoro::Task<> AutoAssetDataSource::addAssets(QList<UploadAssetFile> files)
{
    QPointer<AutoAssetDataSource> self(this);
    // A first scan of the library hands over thousands at once: room is made once for the new
    // ones, and the new records take the place of the offered ones in the list itself, which is
    // copied only when the caller kept it.
    const qsizetype fresh = std::count_if(files.cbegin(), files.cend(),
                                          [this](const UploadAssetFile &f) { return !m_all.contains(f.assetId); });
    if (fresh) {
        m_records.reserve(m_records.size() + fresh);
        m_all.reserve(m_all.list.size() + fresh);
        m_unSynced.reserve(m_unSynced.list.size() + fresh);
    }
    qsizetype added = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (m_all.contains(files.at(i).assetId))
            continue;
        if (added != i)
            files[added] = std::move(files[i]);
        UploadAssetFile &file = files[added++];
        const QString name = file.fileName.value_or(QString());
        const bool onNas = file.fileSize && m_remoteSynced.contains(name, *file.fileSize);
        file.status = onNas ? UploadAssetFileStatus::uploadSuccess : UploadAssetFileStatus::idle;
        m_records.insert(file.assetId, file);
        m_all.add(file.assetId);
        (onNas ? m_synced : m_unSynced).add(file.assetId);
    }
    // Left untouched when nothing was new: a shared list would be copied to be emptied.
    if (added == 0)
        files = {};
    else if (added < files.size())
        files.resize(added);
    sortUnSynced();
    emit changed();
    if (!m_db || files.isEmpty())
        co_return;
    const DbResult<qint64> stored = co_await AssetTableOperation::insertAll(m_db, std::move(files));
    if (!stored.isOk())
        Log::shared().warning(kAutoAssetDataSourceTag, QStringLiteral("new assets not recorded: ") + stored.error);
}

QList<UploadAssetFile> AutoAssetDataSource::getUnSyncedOrderByCreateTime() const
{
    const QList<QString> &ids = m_unSynced.list;
    return records(ids.size() <= kBatch ? ids : ids.mid(ids.size() - kBatch));
}

void AutoAssetDataSource::uploadFiles(const QList<UploadAssetFile> &files)
{
    for (const UploadAssetFile &file : files) {
        m_syncing.add(file.assetId);
        m_unSynced.remove(file.assetId);
        writeStatus(file.assetId, UploadAssetFileStatus::uploading);
    }
    emit changed();
}

void AutoAssetDataSource::syncedFile(const QString &assetId)
{
    writeStatus(assetId, UploadAssetFileStatus::uploadSuccess);
    if (!m_all.contains(assetId))
        return;
    m_syncFailed.remove(assetId);
    m_syncing.remove(assetId);
    m_unSynced.remove(assetId);
    m_synced.add(assetId);
    emit changed();
}

void AutoAssetDataSource::syncFailedFile(const QString &assetId)
{
    writeStatus(assetId, UploadAssetFileStatus::uploadFailed);
    if (!m_all.contains(assetId))
        return;
    m_syncing.remove(assetId);
    m_syncFailed.add(assetId);
    emit changed();
}

void AutoAssetDataSource::updateFilesSynced(const QList<UploadAssetFile> &files)
{
    for (const UploadAssetFile &file : files) {
        if (m_synced.contains(file.assetId))
            continue;
        writeStatus(file.assetId, UploadAssetFileStatus::uploadSuccess);
        m_synced.add(file.assetId);
        // Found on the NAS: it no longer waits, and is not failed either.
        m_unSynced.remove(file.assetId);
        m_syncFailed.remove(file.assetId);
    }
    emit changed();
}

void AutoAssetDataSource::updateFilesNotSynced(const QList<UploadAssetFile> &files)
{
    for (const UploadAssetFile &file : files) {
        if (!m_synced.contains(file.assetId))
            continue;
        writeStatus(file.assetId, UploadAssetFileStatus::idle);
        m_unSynced.add(file.assetId);
        m_synced.remove(file.assetId);
    }
    emit changed();
}

void AutoAssetDataSource::updateFilesRemoteSynced(const QList<RemoteAssetEntry> &entries)
{
    for (const RemoteAssetEntry &entry : entries)
        if (!m_remoteSynced.contains(entry.name, entry.size))
            m_remoteSynced.insert(entry.name, entry.size);
}

void AutoAssetDataSource::resetAllFiles()
{
    for (const QString &id : std::as_const(m_all.list)) {
        m_unSynced.add(id);
        m_synced.remove(id);
        m_syncing.remove(id);
        writeStatus(id, UploadAssetFileStatus::idle);
    }
    emit changed();
}

void AutoAssetDataSource::retryFailedFiles()
{
    for (const QString &id : std::as_const(m_syncFailed.list))
        if (m_all.contains(id) && !m_syncing.contains(id) && !m_synced.contains(id))
            m_unSynced.add(id);
    m_syncFailed.clear();
    emit changed();
}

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
    for (const QString &id : std::as_const(m_syncing.list)) m_unSynced.add(id);
    m_syncing.clear();
    emit changed();
    co_return count;
}

QCoro::Task<std::optional<qint64>> AutoAssetDataSource::deleteUploadAssetFile(UploadAssetFile file)
{
    QPointer<AutoAssetDataSource> self(this);
    const UploadAssetFile current = m_records.value(file.assetId, file);
    if (current.status == UploadAssetFileStatus::uploadSuccess || m_synced.contains(file.assetId))
        co_return std::nullopt;
    m_all.remove(file.assetId);
    m_unSynced.remove(file.assetId);
    m_syncing.remove(file.assetId);
    if (!m_syncFailed.contains(file.assetId))
        m_records.remove(file.assetId);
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
        co_await deleteUploadAssetFile(file);
        if (!self)
            co_return;
    }
}

void AutoAssetDataSource::deleteTaskAsset(const QString &assetId)
{
    const std::optional<UploadAssetFile> found = record(assetId);
    if (found && m_syncing.contains(assetId))
        m_work.start(deleteUploadAssetFile(*found));
}

QCoro::Task<> AutoAssetDataSource::resumeDeletedAssets(UploadAssetFile file)
{
    UploadAssetFile resumed = m_records.value(file.assetId, file);
    resumed.status = UploadAssetFileStatus::idle;
    m_records.insert(file.assetId, resumed);
    m_all.add(file.assetId);
    m_unSynced.add(file.assetId);
    emit changed();
    if (!m_db)
        co_return;
    co_await AssetTableOperation::updateStatus(m_db, file.assetId, qint64(UploadAssetFileStatus::idle));
}

QCoro::Task<> AutoAssetDataSource::close()
{
    m_all.clear();
    m_unSynced.clear();
    m_syncing.clear();
    m_synced.clear();
    m_syncFailed.clear();
    m_records.clear();
    m_initialized = false;
    if (m_db) {
        m_db = nullptr;
        FileAssetsDatabase::closeDatabase();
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
    p.total = p.synced + p.uploading + p.waiting + p.failed;
    return p;
}
