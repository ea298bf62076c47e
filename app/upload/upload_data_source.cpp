/*
 * Keeps the account's uploads in three sections (in progress, failed, finished) and keeps their
 * database rows in step. Queued rows start as light records and become item objects only when
 * something needs one; finished rows are mostly left in the database and read in windows. Items
 * report ticks and status changes back through shared hooks, which update the selection, store the
 * row, move it between sections and tell the listeners. Coroutines here check after a wait that
 * the object still exists before they touch its members. Loading comes first, but adding a row
 * opens the database itself if needed.
 */
#include "upload/upload_data_source.h"

#include "upload/upload_data_source_callback.h"
#include "upload/upload_piece_entity.h"
#include "upload/uploader_impl.h"

#include <core/logger/log.h>
#include <login/local/local_storage.h>
#include <login/repository/login_state.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/upload_table_operation.h>

#include <QDateTime>

namespace {
const QString kUploadDataSourceTag = QStringLiteral("upload");

// The database is held weakly, so a window asked for after the records were closed comes back as
// an error that the history logs.
QCoro::Task<DbResult<QList<UploadModelData>>> readHistory(QPointer<FileTransferDatabase> db, HistorySeek seek)
{
    if (!db)
        co_return DbResult<QList<UploadModelData>>::failure(QStringLiteral("no records open"));
    co_return co_await UploadTableOperation::queryFinishedListRows(db, seek);
}
}  // namespace

// The history works directly on the finished section's list and gets its ways to read, key, build
// and announce rows as callbacks. All items share one constant set of hooks, so a row costs a
// pointer rather than its own two closures.
UploadDataSource::UploadDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records, UploaderImpl *uploader,
                                   QObject *parent)
    : QObject(parent)
    , m_login(login)
    , m_records(std::move(records))
    , m_uploader(uploader)
    , m_history(&m_lists[int(UploadFileStatus::uploadSuccess)], &m_work, kKeptWindows,
                {[this](HistorySeek seek) { return readHistory(m_database, seek); }, &UploadTableOperation::historyKey,
                 [this](const UploadModelData &row) { return makeHistoryItem(row); },
                 [this](int first, int count) { emit rowsRead(int(UploadFileStatus::uploadSuccess), first, count); },
                 [](const QString &error) {
                     Log::shared().warning(kUploadDataSourceTag, QStringLiteral("history window unreadable: ") + error);
                 }})
    , m_itemHooks(std::make_shared<const UploadItemVModel::Hooks>(
          UploadItemVModel::Hooks{[this](UploadItemVModel *item) { fileSelectCallback(item); },
                                  [this](UploadItemVModel *item, UploadFileStatus oldStatus, bool ignore) {
                                      fileUpdateCallback(item, oldStatus, ignore);
                                  }}))
{
}

// Window items come and go, so the tick is restored from row ids kept outside them. After "select
// all" the set holds the exceptions: with id 7 unticked, row 7 comes back unticked and row 8
// ticked. Otherwise the set holds the ticked ids themselves.
UploadItemVModel *UploadDataSource::makeHistoryItem(const UploadModelData &row)
{
    UploadItemVModel *item = makeItem(row);
    const bool selected =
        m_allHistorySelected ? !m_historyDeselected.contains(row.id) : m_historySelected.contains(row.id);
    if (selected)
        item->setSelected(true, false);
    return item;
}

QString UploadDataSource::recordKey() const
{
    // The account's mobile is the signed-in one; read as such, not by making the whole account
    // (which looks at the clock's zone) for every item a window makes.
    return m_login ? m_login->signedInMobile() : QString();
}

UploadDataSource::~UploadDataSource() = default;

UploadItemVModel *UploadDataSource::makeItem(const UploadModelData &row)
{
    return new UploadItemVModel(row, recordKey(), m_itemHooks, this);
}

QCoro::Task<> UploadDataSource::initialize(std::function<void()> callback)
{
    if (m_initialized)
        co_return;
    // Members are out of reach once the object is destroyed during a wait; this weak pointer lives
    // in the coroutine and can still be tested.
    QPointer<UploadDataSource> self(this);
    m_initialized = true;  // a second call while loading must not load twice
    m_database = TransferDatabases::transfer(m_records, recordKey());
    if (m_database) {
        // The rows in progress or failed are held whole; the finished ones (the history) are
        // counted here and read a window at a time when shown.
        const DbResult<UploadListStart> start = co_await UploadTableOperation::queryListStart(m_database);
        if (!self || !m_database)
            co_return;
        DbResult<QList<UploadModelData>> rows = DbResult<QList<UploadModelData>>::failure(start.error);
        std::optional<QList<UploadModelData>> heldFinished;
        // The cheap start fits only a file that can be written and was read without error. It
        // takes the unfinished rows whole, but only the count and the asset ids of the finished
        // ones.
        if (start.isOk() && !m_database->isReadOnly()) {
            rows = DbResult<QList<UploadModelData>>::ok(start.value->unfinished);
            m_history.load(int(start.value->finishedCount));
            for (const QString &asset : std::as_const(start.value->finishedAssetIds)) m_finishedAssets.insert(asset);
        } else {
            // A file we may only read, or a damaged one: every row that can still be read, held.
            rows = co_await UploadTableOperation::queryAllUploadDatasGet(m_database);
            if (!self)
                co_return;
            if (!rows.error.isEmpty())
                Log::shared().severe(
                    kUploadDataSourceTag,
                    QStringLiteral("upload records %1: %2")
                        .arg(rows.value ? QStringLiteral("read in part") : QStringLiteral("unreadable"), rows.error));
            // Being set, even with an empty list, marks the fallback: finished rows are then
            // gathered in memory and handed to the history as a whole instead of being read by
            // window.
            heldFinished.emplace();
        }
        // A partly read file can bring rows together with an error, so the value decides here and
        // not the error.
        if (rows.value) {
            for (const UploadModelData &row : *rows.value) {
                // A row added while the load ran is already listed.
                const QString key = UploadItemVModel::taskId(row.id, recordKey());
                // Both forms must be checked: a row added meanwhile may still be a record, or may
                // already be an item in one of the maps.
                if (m_recordById.contains(row.id) || m_maps[0].contains(key) || m_maps[1].contains(key) ||
                    m_maps[2].contains(key))
                    continue;
                if (heldFinished && row.status == qint64(UploadStatus::finish)) {
                    heldFinished->append(row);
                    if (row.assetId && !row.assetId->isEmpty())
                        m_finishedAssets.insert(*row.assetId);
                    continue;
                }
                // Loaded rows go to the back, behind rows added at the front while the load ran.
                // No item is made, so a long queue stays cheap to open.
                if (fileStatusFor(row.status) == UploadFileStatus::uploading) {
                    auto record = std::make_unique<Record>();
                    record->row = row;
                    m_recordById.insert(row.id, record.get());
                    m_uploading.push_back(Entry{std::move(record), nullptr});
                    continue;
                }
                UploadItemVModel *item = makeItem(row);
                const int section = int(item->fileStatus());
                m_lists[section].append(item);
                m_maps[section].insert(item->taskUUID(), item);
            }
        }
        if (heldFinished)
            m_history.hold(std::move(*heldFinished));
    }
    Log::shared().info(kUploadDataSourceTag, QStringLiteral("UploadTabVModel init finish"));
    // Also reached without a database: the lists are then empty but count as loaded, and the
    // callback still runs.
    m_loaded = true;
    if (callback)
        callback();
    emit changed();
}

// The in-progress section is counted from its entries, as its rows are not kept in m_lists; the
// finished one asks the history, which also counts rows that are not in memory.
int UploadDataSource::rowCount(UploadFileStatus section) const
{
    if (section == UploadFileStatus::uploading)
        return int(m_uploading.size());
    return section == UploadFileStatus::uploadSuccess ? m_history.count() : int(m_lists[int(section)].size());
}

// Asking for an in-progress row turns its record into an item for good, so code that only needs to
// look at the rows should use forEachUploading. An index out of range gives null for the two
// sections handled here.
UploadItemVModel *UploadDataSource::rowAt(UploadFileStatus section, int index)
{
    if (section == UploadFileStatus::uploadSuccess)
        return m_history.rowAt(index);
    if (section == UploadFileStatus::uploading)
        return index >= 0 && index < int(m_uploading.size()) ? itemOf(m_uploading[size_t(index)]) : nullptr;
    const QList<UploadItemVModel *> &held = m_lists[int(section)];
    return index >= 0 && index < held.size() ? held.at(index) : nullptr;
}

// Turns a record into an item once and returns the same item afterwards. Tick, error and running
// flag must all be carried over, or the row would lose its state just by being shown.
UploadItemVModel *UploadDataSource::itemOf(Entry &entry)
{
    if (entry.item)
        return entry.item;
    std::unique_ptr<Record> record = std::move(entry.record);
    // The id map holds a raw pointer into the record, which dies at the end of this function, so
    // the pointer has to leave the map first.
    m_recordById.remove(record->row.id);
    UploadItemVModel *item = makeItem(record->row);
    item->setSelected(record->selected, false);
    // Only the flag moves over; m_runningCount stays as it is because the row was already counted
    // as a record.
    item->setCountedRunning(record->countedRunning);
    if (record->error)
        item->setError(*record->error);
    m_maps[0].insert(item->taskUUID(), item);
    // A row ticked as a record sits in the selection with a null item. The real one replaces it
    // here, and its place in m_selectedOrder does not change.
    if (m_selected.contains(item->taskUUID()))
        m_selected.insert(item->taskUUID(), item);
    entry.item = item;
    return item;
}

qsizetype UploadDataSource::uploadingIndex(qint64 id) const
{
    for (size_t i = 0; i < m_uploading.size(); ++i) {
        const Entry &entry = m_uploading[i];
        if ((entry.item ? entry.item->getId() : entry.record->row.id) == id)
            return qsizetype(i);
    }
    return -1;
}

// The item must not be null: entries that are still records have a null item and would match.
qsizetype UploadDataSource::uploadingIndex(const UploadItemVModel *item) const
{
    for (size_t i = 0; i < m_uploading.size(); ++i)
        if (m_uploading[i].item == item)
            return qsizetype(i);
    return -1;
}

std::optional<qint64> UploadDataSource::idOf(const QString &taskId) const
{
    // A task id is the owner's prefix and the row id: the prefix must be this list's own.
    const qsizetype cut = taskId.lastIndexOf(QLatin1Char('_'));
    if (cut < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 id = QStringView(taskId).mid(cut + 1).toLongLong(&ok);
    // Building the id again and comparing rejects another owner's prefix. If this list's key is
    // "abc", "abc_42" gives 42, while "other_42" parses to 42 but is rebuilt as "abc_42" and
    // refused.
    if (!ok || taskIdOf(id) != taskId)
        return std::nullopt;
    return id;
}

QString UploadDataSource::taskIdOf(qint64 id) const
{
    return UploadItemVModel::taskId(id, recordKey());
}

// Null for an unknown row and also for one that has become an item, so callers look in m_maps[0]
// for the item as well.
UploadDataSource::Record *UploadDataSource::recordFor(const QString &taskId) const
{
    const std::optional<qint64> id = idOf(taskId);
    return id ? m_recordById.value(*id) : nullptr;
}

// Visits rows in list order without making items. The row pointer is into the live entry, and the
// visitor must not add or remove in-progress rows, since that would break the running loop.
void UploadDataSource::forEachUploading(const std::function<void(const UploadingRow &row)> &visit) const
{
    for (const Entry &entry : m_uploading) {
        if (entry.item) {
            visit(UploadingRow{&entry.item->uploadModelData(), entry.item->status(), entry.item->totalSize(),
                               entry.item});
        } else {
            const UploadModelData &row = entry.record->row;
            visit(UploadingRow{&row, uploadStatusAt(row.status).value_or(UploadStatus::idle), row.fileSize, nullptr});
        }
    }
}

QStringList UploadDataSource::uploadingTaskIds() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_uploading.size()));
    for (const Entry &entry : m_uploading)
        ids.append(entry.item ? entry.item->taskUUID() : taskIdOf(entry.record->row.id));
    return ids;
}

// The map holds items only, so rowCount of the section minus this number is how many rows are
// still records.
int UploadDataSource::heldUploadingItems() const
{
    return int(m_maps[0].size());
}

// Looks through the items of all three sections, then makes an item from a record if the id
// belongs to one. Finished rows that only a history window holds are not found.
UploadItemVModel *UploadDataSource::itemFor(const QString &taskId)
{
    for (const auto &map : m_maps)
        if (UploadItemVModel *item = map.value(taskId))
            return item;
    const std::optional<qint64> id = idOf(taskId);
    // The hash lookup comes first so that an unknown id does not cost a walk over the whole queue.
    const qsizetype at = id && m_recordById.contains(*id) ? uploadingIndex(*id) : -1;
    return at < 0 ? nullptr : itemOf(m_uploading[size_t(at)]);
}

UploadItemVModel *UploadDataSource::startingItem(const QString &taskId)
{
    // The error handler is put on just as the item is fetched for a start, so rows still waiting
    // as records need none.
    UploadItemVModel *item = itemFor(taskId);
    if (item && m_startErrorHandler)
        item->setErrorHandler(m_startErrorHandler);
    return item;
}

// Finds the in-progress album backup of an asset and gives its task id, or an empty string. Rows
// of other categories are passed over even if they carry the same asset id.
QString UploadDataSource::uploadingAsset(const QString &assetId) const
{
    for (const Entry &entry : m_uploading) {
        const UploadModelData &row = entry.item ? entry.item->uploadModelData() : entry.record->row;
        if (row.category == int(UploadCategory::albumBackup) && row.assetId.value_or(QString()) == assetId)
            return entry.item ? entry.item->taskUUID() : taskIdOf(row.id);
    }
    return {};
}

bool UploadDataSource::isUploading(const QString &taskId) const
{
    return m_maps[0].contains(taskId) || recordFor(taskId);
}

bool UploadDataSource::markWaiting(const QString &taskId)
{
    if (UploadItemVModel *item = m_maps[0].value(taskId)) {
        // The report runs callbacks that may destroy the item, so it is held weakly and the result
        // says whether it survived.
        QPointer<UploadItemVModel> row(item);
        row->clearError();
        UploadReport waiting;
        waiting.status = UploadStatus::waiting;
        row->uploadCallback(waiting);
        return bool(row);
    }
    Record *record = recordFor(taskId);
    if (!record)
        return false;
    // Must be cleared before the report: reportQueued keeps an error that is already there, so an
    // old one would stay on the retried row.
    record->error.reset();
    UploadReport waiting;
    waiting.status = UploadStatus::waiting;
    return reportQueued(taskId, waiting);
}

// Applies a report to a row, without making an item where possible. A bare "waiting" stays on the
// record; a piece index, a size, a path or a status outside the in-progress section goes to an
// item, whose hook can move the row to another section. False means that the row is unknown or its
// item went away during the report.
bool UploadDataSource::reportQueued(const QString &taskId, const UploadReport &report)
{
    Record *record = recordFor(taskId);
    // Only a change of status or a cancel is kept on a record: anything else needs the item.
    const bool keptOnRecord = record && !report.filePath && !report.fileSize && !report.pieceIndex &&
                              (!report.status || fileStatusFor(int(*report.status)) == UploadFileStatus::uploading) &&
                              (!report.error || *report.error == UploadError::cancelled);
    if (!keptOnRecord) {
        QPointer<UploadItemVModel> item = itemFor(taskId);
        if (!item)
            return false;
        item->uploadCallback(report);
        return bool(item);
    }
    if (report.status) {
        Log::shared().info(kUploadDataSourceTag,
                           QStringLiteral("update %1 status: %2").arg(record->row.localPath, toString(*report.status)));
        record->row.status = int(*report.status);
    }
    // The first error wins; a later cancel does not cover it.
    if (!record->error)
        record->error = report.error;
    storeRecord(*record);
    const UploadStatus status = uploadStatusAt(record->row.status).value_or(UploadStatus::idle);
    // Waiting rows count as running too, the same rule fileUpdateCallback uses for items.
    countRecord(*record, status == UploadStatus::waiting || status == UploadStatus::uploading);
    emit changed();
    return true;
}

// Sets the error in memory only: this function neither stores the row nor emits changed.
void UploadDataSource::setRowError(const QString &taskId, UploadError error)
{
    if (UploadItemVModel *item = m_maps[0].value(taskId))
        item->setError(error);
    else if (Record *record = recordFor(taskId))
        record->error = error;
}

// The flag makes repeated calls harmless. Going from waiting to uploading leaves the count alone,
// and leaving both takes off exactly the one that was added.
void UploadDataSource::countRecord(Record &record, bool running)
{
    if (record.countedRunning == running)
        return;
    record.countedRunning = running;
    m_runningCount += running ? 1 : -1;
}

// The write is started and not waited for. Its callback captures nothing, so it does not depend on
// the record or on this object.
void UploadDataSource::storeRecord(const Record &record)
{
    if (!m_database)
        return;
    const UploadModelData &row = record.row;
    m_work.start(UploadTableOperation::updateFile(m_database, row, row.fileSize, row.localPath, row.finishTime,
                                                  row.pieces, row.status),
                 [](qint64 count) {
                     if (count < 0)
                         Log::shared().warning(kUploadDataSourceTag, QStringLiteral("Database update upload failed"));
                 });
}

int UploadDataSource::indexOf(UploadFileStatus section, const UploadItemVModel *item) const
{
    if (section == UploadFileStatus::uploading)
        return int(uploadingIndex(item));
    // QList searches for the exact pointer type it stores, which is the only reason for the cast.
    // Finished rows not in this list are then looked for in the history.
    const int held = int(m_lists[int(section)].indexOf(const_cast<UploadItemVModel *>(item)));
    if (held >= 0 || section != UploadFileStatus::uploadSuccess)
        return held;
    return m_history.indexOf(item);
}

int UploadDataSource::heldHistoryRows() const
{
    return m_history.heldItems();
}

void UploadDataSource::historyShifted()
{
    m_history.shifted();
}

namespace {
// The common suffixes are shared by every row of that type: a row is held for every queued file.
QString sharedType(QStringView type)
{
    static const QStringList common = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("mp4"), QStringLiteral("mov"),
        QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("HEIC"),
        QStringLiteral("MP4"), QStringLiteral("MOV"),  QStringLiteral("pdf"), QStringLiteral("txt"),
    };
    for (const QString &known : common)
        if (known == type)
            return known;
    return type.toString();
}

// A new row as it is stored (status idle, no id yet).
UploadModelData newRow(const std::optional<QString> &assetId, int category, const std::optional<QString> &fileName,
                       const std::optional<QString> &filePath, std::optional<qint64> fileSize,
                       const std::optional<QString> &remoteDir, qint64 insertTime)
{
    QString fileType;
    if (fileName) {
        const int dot = fileName->lastIndexOf(QLatin1Char('.'));
        // "a.tar.gz" gives "gz", and a name without a dot, such as "README", is its own type.
        fileType = dot < 0 ? *fileName : sharedType(QStringView(*fileName).mid(dot + 1));
    }
    UploadModelData row;
    row.localPath = filePath.value_or(QString());
    row.uri = row.localPath;
    row.fileSize = fileSize.value_or(0);
    row.fileType = fileType;
    row.fileName = fileName.value_or(QString());
    row.remotePath = remoteDir.value_or(QString());
    // An unknown size leaves the pieces empty, while a known size of 0 still goes through the
    // split.
    row.pieces = fileSize ? UploadPieceEntity::fileSizeToPieces(*fileSize) : QString();
    row.insertTime = insertTime;
    row.assetId = assetId;
    row.category = category;
    return row;
}
}  // namespace

// Stores one file and lists it, returning its item, or null when there is no database, the insert
// failed or this object went away. The row is listed only after the insert because its task id is
// built from the database id.
QCoro::Task<UploadItemVModel *> UploadDataSource::appendData(std::optional<QString> assetId, int category,
                                                             std::optional<QString> fileName,
                                                             std::optional<QString> filePath,
                                                             std::optional<qint64> fileSize,
                                                             std::optional<QString> remoteDir)
{
    QPointer<UploadDataSource> self(this);
    if (!m_database)
        m_database = TransferDatabases::transfer(m_records, recordKey());
    if (!m_database)
        co_return nullptr;
    UploadModelData row =
        newRow(assetId, category, fileName, filePath, fileSize, remoteDir, QDateTime::currentMSecsSinceEpoch() * 1000);
    const qint64 id = co_await UploadTableOperation::insert(m_database, UploadModelCompanion::insert(row));
    if (!self || id < 0)
        co_return nullptr;
    row.id = id;
    addRow(row);
    // addRow has just put this row at the front and nothing waits in between, so the front entry
    // is the new one.
    co_return itemOf(m_uploading.front());
}

// Only stores the rows; listing them is left to the caller through addRow. The result is empty
// unless every file was inserted, so a partial answer is not mistaken for the whole pick.
QCoro::Task<QList<UploadModelData>> UploadDataSource::insertRows(QList<UploadFileInfo> files)
{
    QPointer<UploadDataSource> self(this);
    if (!m_database)
        m_database = TransferDatabases::transfer(m_records, recordKey());
    if (!m_database || files.isEmpty())
        co_return {};
    // One microsecond apart, in pick order: a list read back sorts the rows as they were picked.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() * 1000;
    // Making the rows of a pick costs in proportion to it: done off the UI thread as well, each
    // where it is stored.
    const qsizetype count = files.size();
    // The list moves into the callback, so its size had to be taken before. With start 5000000,
    // the third file gets 5000002.
    QCoro::Task<QList<UploadModelData>> inserting =
        UploadTableOperation::insertMade(m_database, count, [files = std::move(files), start](qsizetype i) {
            const UploadFileInfo &file = files.at(i);
            return newRow(file.assetId, int(file.category), file.fileName, file.localPath, file.fileSize,
                          file.remotePath, start + i);
        });
    QList<UploadModelData> rows = co_await std::move(inserting);
    if (!self || rows.size() != count)
        co_return {};
    co_return rows;
}

QString UploadDataSource::addRow(const UploadModelData &row)
{
    // The record lives on the heap, so the raw pointer in m_recordById stays right when entries
    // shift inside m_uploading.
    auto record = std::make_unique<Record>();
    record->row = row;
    m_recordById.insert(row.id, record.get());
    // Newest first: adding A, B, C in turn lists C, B, A. No item is made and changed is not
    // emitted here.
    m_uploading.push_front(Entry{std::move(record), nullptr});
    return taskIdOf(row.id);
}

// Works in two steps: rows with a task key go one by one through deleteRow, which also stops their
// upload, then ticked history rows are removed by id alone. The selection is cleared only at the
// end.
QCoro::Task<> UploadDataSource::deleteAllSelectedData()
{
    QPointer<UploadDataSource> self(this);
    // The walk awaits per row: take the selection first so later taps cannot change it.
    const QStringList keys = m_selectedOrder;
    const QMap<QString, QPointer<UploadItemVModel>> selected = m_selected;
    const bool allHistory = m_allHistorySelected;
    const QHash<qint64, QString> historySelected = m_historySelected;
    const QSet<qint64> historyDeselected = m_historyDeselected;
    for (const QString &key : keys) {
        // A row ticked as a record is made an item for its delete, one at a time.
        QPointer<UploadItemVModel> item = selected.value(key);
        if (!item && isUploading(key))
            item = itemFor(key);
        QCoro::Task<bool> deleting = deleteRow(key, item);
        const bool alive = co_await std::move(deleting);
        if (!alive || !self)
            co_return;
    }
    // The ticked history rows that are not held: gone from the records by id.
    QList<QPair<qint64, QString>> history;
    // "Select all" covers rows never read into memory, so their ids are fetched now, after the
    // listed rows are gone, and the unticked ones are left out.
    if (allHistory && m_database) {
        const auto ids = co_await UploadTableOperation::finishedListIds(m_database);
        if (!self)
            co_return;
        if (ids.isOk())
            for (const auto &entry : std::as_const(*ids.value))
                if (!historyDeselected.contains(entry.first))
                    history.append(entry);
    } else {
        for (auto it = historySelected.cbegin(); it != historySelected.cend(); ++it)
            history.append({it.key(), it.value()});
    }
    if (!history.isEmpty() && m_database) {
        // QCoro tasks start when they are created, so the deletions are all under way before the
        // first wait. Their order matches history, which is why index i below names the right row.
        std::vector<QCoro::Task<qint64>> deletions;
        deletions.reserve(history.size());
        for (const auto &entry : std::as_const(history)) {
            UploadModelData row;
            row.id = entry.first;
            deletions.push_back(UploadTableOperation::deleteUploadData(m_database, row));
        }
        QStringList gone;
        for (qsizetype i = 0; i < qsizetype(deletions.size()); ++i) {
            const qint64 deleted = co_await std::move(deletions[size_t(i)]);
            if (!self)
                co_return;
            // A row that was not removed keeps its place in the count and its asset mark, and
            // listeners hear nothing about it.
            if (deleted <= 0)
                continue;
            m_history.forgetStored();
            m_finishedAssets.remove(history.at(i).second);
            gone << UploadItemVModel::taskId(history.at(i).first, recordKey());
        }
        // One shift after the whole batch, and before the listeners run, so a listener that asks
        // for rows does not meet the old positions.
        historyShifted();
        for (const QString &key : std::as_const(gone))
            forEachListener([&](UploadDataSourceCallback *listener) { listener->onUploadDeleted(key); });
        if (!self)
            co_return;
    }
    m_selected.clear();
    m_selectedOrder.clear();
    m_allHistorySelected = false;
    m_historySelected.clear();
    m_historyDeselected.clear();
    if (m_selectChanged)
        m_selectChanged(false, 0);
    emit changed();
}

QCoro::Task<> UploadDataSource::deleteData(QPointer<UploadItemVModel> item)
{
    QPointer<UploadDataSource> self(this);
    if (!item)
        co_return;
    // Only this row: whatever else the user selected stays selected.
    const QString key = item->taskUUID();
    // Taken out of the selection before the first wait, while the item is known to exist; the
    // remembered answer decides later whether to report a selection change.
    const bool wasSelected = m_selected.remove(key) > 0;
    m_selectedOrder.removeAll(key);
    QCoro::Task<bool> deleting = deleteRow(key, item);
    const bool alive = co_await std::move(deleting);
    if (!alive || !self)
        co_return;
    if (wasSelected && m_selectChanged)
        m_selectChanged(totalRows() == selectedCount() && totalRows() > 0, selectedCount());
    emit changed();
}

// False means only that this object was destroyed during a wait, so the caller must stop. True
// does not promise a deletion: it is also returned when the item is gone or no database is open.
QCoro::Task<bool> UploadDataSource::deleteRow(QString key, QPointer<UploadItemVModel> item)
{
    QPointer<UploadDataSource> self(this);
    if (!item)
        co_return true;
    const UploadFileStatus section = item->fileStatus();
    // The row leaves the lists before anything waits. Status reports caused by stopping the upload
    // then find it in no map, and fileUpdateCallback does not put it back.
    removeFromList(section, item);
    if (section == UploadFileStatus::uploading) {
        // The counter follows the in-progress list: it is 0 once that list is empty.
        const std::optional<qint64> stored = co_await LocalStorage::fetchInt(kUploadCountKey);
        if (!self)
            co_return false;
        // A stored 3 becomes 2; with nothing stored, 1 is assumed and the result is 0. It does not
        // go below 0.
        const qint64 next = m_uploading.empty() ? 0 : qMax<qint64>(0, stored.value_or(1) - 1);
        m_work.start(LocalStorage::saveInt(kUploadCountKey, next));
    }
    // No conditional inside the co_await operand (app/DEVELOPING.md).
    const QString taskId = item ? item->taskUUID() : key;
    if (m_uploader) {
        // The upload is stopped before its record is deleted, so the task is not left working on a
        // row that is gone.
        QCoro::Task<> stopping = m_uploader->deleteTask(taskId);
        co_await std::move(stopping);
        if (!self)
            co_return false;
    }
    if (!item || !m_database)
        co_return true;
    const UploadModelData row = item->uploadModelData();
    QCoro::Task<qint64> removing = UploadTableOperation::deleteUploadData(m_database, row);
    const qint64 deleted = co_await std::move(removing);
    if (!self)
        co_return false;
    if (deleted == -1) {
        Log::shared().warning(kUploadDataSourceTag, QStringLiteral("删除记录失败"));
    } else {
        forEachListener([&](UploadDataSourceCallback *listener) { listener->onUploadDeleted(key); });
    }
    // Tested again because a listener may have destroyed the item. deleteLater leaves the
    // destruction to the event loop, so callers further up the stack can finish with it.
    if (item)
        item->deleteLater();
    co_return true;
}

bool UploadDataSource::isHistoryItem(UploadItemVModel *item) const
{
    // Rows that failed, finished in this session or are in progress as items have their key in a
    // map; what is left came from a history window.
    const QString key = item->taskUUID();
    return !m_maps[0].contains(key) && !m_maps[1].contains(key) && !m_maps[2].contains(key);
}

// With 100 stored history rows, 3 of them unticked after "select all", and 5 rows ticked by key,
// the result is 97 + 5 = 102.
int UploadDataSource::selectedCount() const
{
    const int history =
        m_allHistorySelected ? m_history.stored() - int(m_historyDeselected.size()) : int(m_historySelected.size());
    return int(m_selectedOrder.size()) + history;
}

int UploadDataSource::totalRows() const
{
    return rowCount(UploadFileStatus::uploading) + rowCount(UploadFileStatus::uploadFailed) +
           rowCount(UploadFileStatus::uploadSuccess);
}

void UploadDataSource::fileSelectCallback(UploadItemVModel *item)
{
    const QString key = item->taskUUID();
    if (isHistoryItem(item)) {
        // A history row read for the screen: its tick outlives its item, by row id.
        const qint64 id = item->getId();
        // The deselected set has the opposite meaning to the selected one: here a tick removes the
        // id and an untick adds it.
        if (m_allHistorySelected) {
            if (item->isSelected())
                m_historyDeselected.remove(id);
            else
                m_historyDeselected.insert(id);
        } else if (item->isSelected()) {
            // The asset id is kept with the row id so that a later delete can clear the asset's
            // finished mark without reading the row again.
            m_historySelected.insert(id, item->assetId());
        } else {
            m_historySelected.remove(id);
        }
    } else if (item->isSelected()) {
        // Ticking a row that is already ticked keeps its place in the order, which is the order of
        // deletion.
        if (!m_selected.contains(key))
            m_selectedOrder.append(key);
        m_selected.insert(key, item);
    } else {
        m_selected.remove(key);
        m_selectedOrder.removeAll(key);
    }
    if (m_selectChanged)
        m_selectChanged(totalRows() == selectedCount(), selectedCount());
}

void UploadDataSource::setAllDataSelected(bool selected)
{
    m_selected.clear();
    m_selectedOrder.clear();
    for (Entry &entry : m_uploading) {
        if (entry.item) {
            entry.item->setSelected(selected, false);
        } else {
            // The tick is kept on the record, so selecting a long queue makes no items.
            entry.record->selected = selected;
        }
        if (selected) {
            const QString key = entry.item ? entry.item->taskUUID() : taskIdOf(entry.record->row.id);
            // The item is null for a record; the key alone marks the tick until itemOf fills the
            // item in.
            m_selected.insert(key, entry.item);
            m_selectedOrder.append(key);
        }
    }
    for (const auto &section : {m_lists[1], m_lists[2]}) {
        for (UploadItemVModel *item : section) {
            item->setSelected(selected, false);
            if (selected) {
                m_selected.insert(item->taskUUID(), item);
                m_selectedOrder.append(item->taskUUID());
            }
        }
    }
    // The history not held is ticked as a whole.
    m_allHistorySelected = selected;
    // Both exception sets are emptied, since their ids were gathered under the previous mode and
    // would mean something else under the new one.
    m_historySelected.clear();
    m_historyDeselected.clear();
    // Window items already in memory are updated as well, so the rows on screen agree with the new
    // mode.
    m_history.forEachOwned([selected](UploadItemVModel *item) { item->setSelected(selected, false); });
    if (m_selectChanged)
        m_selectChanged(selected, selectedCount());
}

// Runs when an item reports a change: stores it unless ignore is set, corrects the running count,
// and moves the row if its section changed. A row that had already finished is not moved again.
void UploadDataSource::fileUpdateCallback(UploadItemVModel *item, UploadFileStatus oldStatus, bool ignore)
{
    const UploadFileStatus section = item->fileStatus();
    if (!ignore)
        updateDatabase(item);
    const QString key = item->taskUUID();
    countRunning(item, item->status() == UploadStatus::waiting || item->status() == UploadStatus::uploading);
    emit changed();
    if (section == oldStatus || oldStatus == UploadFileStatus::uploadSuccess)
        return;
    // A row no list holds (deleted meanwhile) is not put back.
    if (!m_maps[int(oldStatus)].contains(key))
        return;
    if (section == UploadFileStatus::uploadSuccess) {
        if (!item->assetId().isEmpty())
            m_finishedAssets.insert(item->assetId());
        // The listeners hear of a finish or a failure before insertIntoList runs, so a row count
        // asked for in the callback still shows the old section.
        m_work.start(notifyFinished(item));
    } else if (section == UploadFileStatus::uploadFailed) {
        forEachListener([&](UploadDataSourceCallback *listener) { listener->onUploadFail(item->assetId()); });
    }
    insertIntoList(section, item);
    // The newest finished row heads the history: every place after it moves by one.
    if (section == UploadFileStatus::uploadSuccess)
        historyShifted();
    // The earlier signal came before the move; this one tells the views that the sections
    // themselves changed.
    emit changed();
}

QCoro::Task<> UploadDataSource::notifyFinished(QPointer<UploadItemVModel> item)
{
    // The weak pointer is tested for each listener, because an earlier one may have destroyed the
    // item.
    forEachListener([&](UploadDataSourceCallback *listener) {
        if (item)
            listener->onUploadFinish(item->taskUUID(), item->assetId(), item->remoteDir(), item->getRealFilePath());
    });
    co_return;
}

void UploadDataSource::forEachListener(const std::function<void(UploadDataSourceCallback *)> &call)
{
    // A listener may unregister another (or itself) while it is called: the gone are skipped.
    const QList<UploadDataSourceCallback *> listeners = m_listeners;
    QPointer<UploadDataSource> self(this);
    for (UploadDataSourceCallback *listener : listeners) {
        if (!self)
            return;
        // The live list decides, so a pointer that was unregistered a moment ago is not called.
        if (m_listeners.contains(listener))
            call(listener);
    }
}

void UploadDataSource::updateDatabase(UploadItemVModel *item)
{
    if (!m_database)
        return;
    // The fields to write come from the item's current state, while uploadModelData hands over the
    // row they belong to.
    const UploadModelData row = item->currentRow();
    m_work.start(UploadTableOperation::updateFile(m_database, item->uploadModelData(), row.fileSize, row.localPath,
                                                  row.finishTime, row.pieces, row.status),
                 [](qint64 count) {
                     if (count < 0)
                         Log::shared().warning(kUploadDataSourceTag, QStringLiteral("Database update upload failed"));
                 });
}

// Takes the item out of wherever it was and puts it at the head of the new section. Afterwards its
// key is in exactly one map, which the lookups and the deleted-row test rely on.
void UploadDataSource::insertIntoList(UploadFileStatus section, UploadItemVModel *item)
{
    const QString key = item->taskUUID();
    if (const qsizetype at = uploadingIndex(item); at >= 0)
        m_uploading.erase(m_uploading.begin() + at);
    if (section == UploadFileStatus::uploading)
        m_uploading.push_front(Entry{nullptr, item});
    for (int i = 0; i < 3; ++i) {
        m_lists[i].removeAll(item);
        if (i != int(section)) {
            m_maps[i].remove(key);
            continue;
        }
        m_maps[i].insert(key, item);
        // The in-progress section is kept in m_uploading, so its list in m_lists is left without
        // the item.
        if (section != UploadFileStatus::uploading)
            m_lists[i].prepend(item);
    }
}

// Unlists the item without destroying it. It also gives back the row's share of m_runningCount,
// and for a finished row the asset mark, so the asset no longer counts as uploaded.
void UploadDataSource::removeFromList(UploadFileStatus section, UploadItemVModel *item)
{
    m_lists[int(section)].removeAll(item);
    if (section == UploadFileStatus::uploading)
        if (const qsizetype at = uploadingIndex(item); at >= 0)
            m_uploading.erase(m_uploading.begin() + at);
    m_maps[int(section)].remove(item->taskUUID());
    countRunning(item, false);
    if (section == UploadFileStatus::uploadSuccess) {
        m_finishedAssets.remove(item->assetId());
        historyShifted();
    }
}

// The flag lives on the item and takes over from the one on its record, so a row counts once
// however often it reports.
void UploadDataSource::countRunning(UploadItemVModel *item, bool running)
{
    if (item->isCountedRunning() == running)
        return;
    item->setCountedRunning(running);
    m_runningCount += running ? 1 : -1;
}

bool UploadDataSource::hasData() const
{
    // Includes finished rows that are only counted, so it is true even when no item has been made.
    return totalRows() > 0;
}

void UploadDataSource::clear()
{
    for (auto &l : m_lists) {
        // Items can outlive the lists. A flag left on would make a later report subtract from the
        // count set to 0 below, giving -1.
        for (UploadItemVModel *item : std::as_const(l)) item->setCountedRunning(false);
        l.clear();
    }
    for (auto &m : m_maps) m.clear();
    for (Entry &entry : m_uploading)
        if (entry.item)
            entry.item->setCountedRunning(false);
    m_uploading.clear();
    // The pointers in this map went dead when the entries were dropped just above.
    m_recordById.clear();
    m_runningCount = 0;
    m_selected.clear();
    m_selectedOrder.clear();
    m_history.clear();
    m_finishedAssets.clear();
    m_allHistorySelected = false;
    m_historySelected.clear();
    m_historyDeselected.clear();
    TransferDatabases::closeTransfer(m_records);
    // Being null makes the next appendData or insertRows open the records again, under the key of
    // whoever is signed in then.
    m_database = nullptr;
}

void UploadDataSource::registerUploadListener(UploadDataSourceCallback *listener)
{
    // A second registration is ignored, so an event reaches a listener once. The list does not own
    // the pointers: a listener has to unregister before it is destroyed.
    if (!m_listeners.contains(listener))
        m_listeners.append(listener);
}

void UploadDataSource::unRegisterUploadListener(UploadDataSourceCallback *listener)
{
    m_listeners.removeOne(listener);
}
