/*
 * Keeps one target's downloads in step across the view models in memory, the database rows and the
 * downloader's tasks. initialize() fills the lists, addFileData() stores a row and then lists it,
 * and from there the view models drive list moves, write-backs and tick counts through two
 * callbacks. Held rows are found by UUID, history rows by row id, since their view models come and
 * go with the screen. Much of the work runs in coroutines that can still be suspended when the
 * object is destroyed, so they take a guard before waiting and test it before touching members
 * again.
 */
#include "download/download_data_source.h"

#include "download/internal/downloader/downloader_imp.h"
#include <core/logger/log.h>
#include <login/repository/login_state.h>
#include <transfer_base/db/download_table_operation.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>

#include <QDateTime>
#include <QRandomGenerator>

namespace {

const QString kDownloadDataSourceTag = QStringLiteral("download");

// A missing database gives a failure, not an empty list, so unreadable records can be told from a
// history without rows.
QCoro::Task<DbResult<QList<DownloadFile>>> readHistory(QPointer<FileTransferDatabase> db, bool saveToAlbum,
                                                       HistorySeek seek)
{
    if (!db)
        co_return DbResult<QList<DownloadFile>>::failure(QStringLiteral("no records open"));
    co_return co_await DownloadTableOperation::queryFinishedRows(db, saveToAlbum, seek);
}

// Base and last extension (with its dot) of a name; a leading dot alone is not an extension.
std::pair<QString, QString> splitExtension(const QString &name)
{
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".profile" has its only dot at 0 and stays whole,
    // as does a name without a dot (-1).
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

// Takes the values by copy instead of the view model, so a write under way does not depend on the
// view model staying alive.
QCoro::Task<> writeBack(QPointer<FileTransferDatabase> db, DownloadFile row, qint64 downloadSize,
                        std::optional<QDateTime> finishTime, QString localSaveName, qint64 statusIndex,
                        std::optional<QDateTime> statusUpdateTime)
{
    if (!db)
        co_return;
    const qint64 changed = co_await DownloadTableOperation::updateFile(db.data(), row, downloadSize, finishTime,
                                                                       localSaveName, statusIndex, statusUpdateTime);
    // Only a negative count is a failure; zero changed rows pass without a log entry.
    if (changed < 0)
        Log::shared().severe(kDownloadDataSourceTag, QStringLiteral("Database update download failed"));
}

}  // namespace

// m_history gets the address of m_lists[2], so rows finished in this run and rows from the records
// form one section. m_work is declared after m_history and is not constructed yet when its address
// is passed, so the history's constructor may store that address but not use it. The callbacks
// capture this and must not be called once the object is gone.
DownloadDataSource::DownloadDataSource(bool saveToAlbum, LoginState *login, std::weak_ptr<TransferDatabases> records,
                                       DownloaderImp *downloader, QObject *parent)
    : QObject(parent)
    , m_saveToAlbum(saveToAlbum)
    , m_login(login)
    , m_records(std::move(records))
    , m_downloader(downloader)
    , m_history(
          &m_lists[int(DownloadFileStatus::downloadSuccess)], &m_work, kKeptWindows,
          {[this](HistorySeek seek) { return readHistory(database(), m_saveToAlbum, seek); },
           &DownloadTableOperation::historyKey, [this](const DownloadFile &row) { return makeHistoryViewModel(row); },
           [this](int first, int count) { emit rowsRead(int(DownloadFileStatus::downloadSuccess), first, count); },
           [](const QString &error) {
               Log::shared().warning(kDownloadDataSourceTag, QStringLiteral("history window unreadable: ") + error);
           }})
{
}

DownloadFileViewModel *DownloadDataSource::makeHistoryViewModel(const DownloadFile &row)
{
    DownloadFileViewModel *vm = makeViewModel(row);
    // While everything is ticked the set holds the exceptions, otherwise the ticked ids. A row
    // that scrolls out and is read again gets its tick back here.
    const bool selected =
        m_allHistorySelected ? !m_historyDeselected.contains(row.id) : m_historySelected.contains(row.id);
    if (selected)
        vm->setSelected(true, false);
    return vm;
}

DownloadDataSource::~DownloadDataSource()
{
    // Callers suspended in initialize() wait on their own copy of the completion and would never
    // resume if it were left unresolved.
    if (m_load)
        m_load->resolve(false);
}

QString DownloadDataSource::newUuid()
{
    // 100 ns steps since the Gregorian reform; strictly increasing within the process.
    static quint64 last = 0;
    static const quint16 clockSeq = quint16(QRandomGenerator::global()->generate() & 0x3FFF);
    // A random node with the multicast bit set, as for hosts without a usable hardware address.
    static const quint64 node = (QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFULL) | 0x010000000000ULL;
    // Milliseconds are scaled to 100 ns steps, so two calls in the same millisecond compute the
    // same value; the second then takes last + 1.
    quint64 t = quint64(QDateTime::currentMSecsSinceEpoch()) * 10000ULL + 0x01B21DD213814000ULL;
    if (t <= last)
        t = last + 1;
    last = t;
    // The 60-bit time is cut from its low end and the version goes into the top four bits of the
    // third group: 0x01EF0123456789AB gives 456789ab-0123-11ef.
    const quint32 timeLow = quint32(t & 0xFFFFFFFFULL);
    const quint16 timeMid = quint16((t >> 32) & 0xFFFF);
    const quint16 timeHi = quint16(((t >> 48) & 0x0FFF) | 0x1000);
    // The clock sequence has 14 bits; setting the top bit of the 16 adds the standard variant
    // mark, so this group starts with 8, 9, a or b.
    const quint16 seq = quint16(clockSeq | 0x8000);
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(timeLow, 8, 16, QLatin1Char('0'))
        .arg(timeMid, 4, 16, QLatin1Char('0'))
        .arg(timeHi, 4, 16, QLatin1Char('0'))
        .arg(seq, 4, 16, QLatin1Char('0'))
        .arg(node, 12, 16, QLatin1Char('0'));
}

FileTransferDatabase *DownloadDataSource::database()
{
    // Looked up on first use and again after the database object has gone. The result can still be
    // null, so callers test it.
    if (!m_database) {
        m_database = TransferDatabases::transfer(m_records, m_login ? m_login->signedInMobile() : QString());
    }
    return m_database.data();
}

QCoro::Task<bool> DownloadDataSource::initialize()
{
    if (m_initialized)
        co_return true;
    if (m_load) {
        // A copy: the wait reads nothing of this object, which may be gone when it resumes.
        const kit::Completion<bool> load = *m_load;
        co_return co_await load.wait();
    }
    QPointer<DownloadDataSource> self(this);
    // Set before the first suspension, so that a second call arriving during the read joins this
    // load instead of adding the rows twice.
    m_load.emplace();
    FileTransferDatabase *db = database();
    if (!db) {
        finishLoad(false);
        co_return false;
    }
    const bool album = m_saveToAlbum;
    // The rows in progress or failed are held whole; the finished ones (the history) are counted
    // here and read a window at a time when shown.
    const DbResult<QPair<QList<DownloadFile>, qint64>> start =
        co_await DownloadTableOperation::queryListStart(db, album);
    if (!self)
        co_return false;
    // Only a placeholder, as both branches below assign rows.
    DbResult<QList<DownloadFile>> rows = DbResult<QList<DownloadFile>>::failure(start.error);
    // Has a value only when all rows were read at once; it then collects the finished ones for the
    // history.
    std::optional<QList<DownloadFile>> heldFinished;
    // A failed first query also takes the second branch, so the load fails only when the full read
    // fails too.
    if (start.isOk() && !db->isReadOnly()) {
        rows = DbResult<QList<DownloadFile>>::ok(start.value->first);
        m_history.load(int(start.value->second));
    } else {
        // A file we may only read, or a damaged one: every row, held.
        rows = co_await DownloadTableOperation::queryAllFiles(db, album);
        if (!self)
            co_return false;
        if (rows.isOk())
            heldFinished.emplace();
    }
    if (!rows.isOk()) {
        Log::shared().severe(kDownloadDataSourceTag, QStringLiteral("download list load failed: ") + rows.error);
        finishLoad(false);
        // The lists stop waiting for the rows.
        emit changed();
        co_return false;
    }
    for (const DownloadFile &row : *rows.value) {
        // With everything read at once, finished rows go to the history as plain rows, without a
        // view model for each.
        if (heldFinished &&
            DownloadFileViewModel::fileStatusForIndex(row.statusIndex) == DownloadFileStatus::downloadSuccess) {
            heldFinished->append(row);
            continue;
        }
        // Rows are appended in the order the query returned them, whereas later additions go to
        // the top. List and map are filled together, because lookups and status moves rely on the
        // map.
        DownloadFileViewModel *vm = makeViewModel(row);
        const int index = int(vm->fileStatus());
        m_lists[index].append(vm);
        m_maps[index].insert(row.UUID, vm);
    }
    if (heldFinished)
        m_history.hold(std::move(*heldFinished));
    // Set before the waiters are released, so whoever resumes finds the lists filled and a further
    // initialize() returns at once.
    m_initialized = true;
    finishLoad(true);
    emit changed();
    co_return true;
}

int DownloadDataSource::rowCount(DownloadFileStatus status) const
{
    return status == DownloadFileStatus::downloadSuccess ? m_history.count() : int(m_lists[int(status)].size());
}

DownloadFileViewModel *DownloadDataSource::rowAt(DownloadFileStatus status, int index)
{
    if (status == DownloadFileStatus::downloadSuccess)
        return m_history.rowAt(index);
    // Only held rows are served here; an index outside the list gives nullptr and starts no read.
    const QList<DownloadFileViewModel *> &held = m_lists[int(status)];
    return index >= 0 && index < held.size() ? held.at(index) : nullptr;
}

int DownloadDataSource::indexOf(DownloadFileStatus status, const DownloadFileViewModel *vm) const
{
    // The list stores non-const pointers, hence the cast; nothing is modified. A finished view
    // model missing from the held list may still belong to a history window, so the history is
    // asked next.
    const int held = int(m_lists[int(status)].indexOf(const_cast<DownloadFileViewModel *>(vm)));
    if (held >= 0 || status != DownloadFileStatus::downloadSuccess)
        return held;
    return m_history.indexOf(vm);
}

int DownloadDataSource::heldHistoryRows() const
{
    return m_history.heldItems();
}

void DownloadDataSource::historyShifted()
{
    m_history.shifted();
}

bool DownloadDataSource::isHistoryItem(DownloadFileViewModel *vm) const
{
    // Compares pointers, not just UUIDs: a view model counts as held only if a map holds this very
    // object. A missing UUID yields nullptr and so never matches.
    const QString &uuid = vm->downloadFile().UUID;
    return m_maps[0].value(uuid) != vm && m_maps[1].value(uuid) != vm && m_maps[2].value(uuid) != vm;
}

int DownloadDataSource::selectedCount() const
{
    // With 120 stored history rows all ticked, 3 of them unticked again and 5 held rows ticked,
    // the count is 117 + 5 = 122.
    const int history =
        m_allHistorySelected ? m_history.stored() - int(m_historyDeselected.size()) : int(m_historySelected.size());
    return int(m_selectedOrder.size()) + history;
}

int DownloadDataSource::totalRows() const
{
    return rowCount(DownloadFileStatus::downloading) + rowCount(DownloadFileStatus::downloadFailed) +
           rowCount(DownloadFileStatus::downloadSuccess);
}

QCoro::Task<std::optional<DownloadFile>> DownloadDataSource::findFinished(QString remotePath, qint64 fileSize)
{
    QPointer<DownloadDataSource> self(this);
    // Rows finished in this run are searched first. They are newer than the stored history, and
    // new ones are prepended, so the first match is the latest.
    for (DownloadFileViewModel *vm : std::as_const(m_lists[2]))
        if (vm->downloadFile().remoteFilePath == remotePath && vm->downloadFile().fileSize == fileSize)
            co_return vm->downloadFile();
    // When the history is held whole, its rows already are the full answer and no query is needed.
    if (m_history.holdsRows()) {
        for (const DownloadFile &row : std::as_const(*m_history.heldRows()))
            if (row.remoteFilePath == remotePath && row.fileSize == fileSize)
                co_return row;
        co_return std::nullopt;
    }
    FileTransferDatabase *db = database();
    if (!db)
        co_return std::nullopt;
    const DbResult<QList<DownloadFile>> found =
        co_await DownloadTableOperation::queryFinishedFile(db, m_saveToAlbum, remotePath, fileSize);
    if (!self || !found.isOk() || found.value->isEmpty())
        co_return std::nullopt;
    co_return found.value->first();
}

void DownloadDataSource::finishLoad(bool loaded)
{
    std::optional<kit::Completion<bool>> load;
    // Taken out of m_load before resolving, so a waiter that resumes sees no load under way and
    // may start a new one.
    load.swap(m_load);
    if (load)
        load->resolve(loaded);
}

DownloadFileViewModel *DownloadDataSource::makeViewModel(const DownloadFile &row)
{
    // The source is the parent, so view models still alive are destroyed with it and their
    // callbacks do not outlast it.
    return new DownloadFileViewModel(
        row, [this](DownloadFileViewModel *vm) { fileSelectCallback(vm); },
        [this](DownloadFileViewModel *vm, DownloadFileStatus oldStatus) { fileUpdateCallback(vm, oldStatus); }, this);
}

QCoro::Task<DownloadFileViewModel *> DownloadDataSource::appendData(QString uuid, qint64 fileSize, QString displayName,
                                                                    QString localSaveName, QString remoteFileName,
                                                                    QString remotePath)
{
    // One time for both the stored row and its copy in memory, so the two agree.
    const QDateTime now = QDateTime::currentDateTime();
    FileTransferDatabase *db = database();
    if (!db)
        co_return nullptr;
    QPointer<DownloadDataSource> self(this);
    const DownloadFilesCompanion companion = DownloadFilesCompanion::insert(
        remoteFileName, remotePath, fileSize, QString(), uuid, displayName, localSaveName, 0, 0, now, m_saveToAlbum);
    // The row is stored first, because the view model needs its id. If storing fails, nothing is
    // listed and the caller gets nullptr.
    const qint64 id = co_await DownloadTableOperation::addDownloadFile(db, companion);
    if (!self || id < 0)
        co_return nullptr;
    // Repeats the values just inserted instead of reading them back; a column added to the insert
    // above must be set here too.
    DownloadFile row;
    row.id = id;
    row.remoteFileName = remoteFileName;
    row.remoteFilePath = remotePath;
    row.fileSize = fileSize;
    row.UUID = uuid;
    row.localFileDisplayName = displayName;
    row.localFileSaveName = localSaveName;
    row.statusUpdateTime = now;
    row.saveToAlbum = m_saveToAlbum;
    DownloadFileViewModel *vm = makeViewModel(row);
    dataUpdateAction(DownloadFileStatus::downloading, vm, true);
    co_return vm;
}

// The status must name the list to change, which for a removal is the list the row is in now.
// Moving a row takes two calls, a removal and then an insertion, and changed() is emitted after
// each, the first time while the row is in neither list.
void DownloadDataSource::dataUpdateAction(DownloadFileStatus status, DownloadFileViewModel *fileViewModel, bool add)
{
    const int index = int(status);
    const QString &uuid = fileViewModel->downloadFile().UUID;
    if (add) {
        m_lists[index].prepend(fileViewModel);
        m_maps[index].insert(uuid, fileViewModel);
    } else {
        m_lists[index].removeOne(fileViewModel);
        m_maps[index].remove(uuid);
    }
    // Every place in the history after a finished row moves with it.
    if (status == DownloadFileStatus::downloadSuccess)
        historyShifted();
    emit changed();
}

void DownloadDataSource::updateDatabase(DownloadFileViewModel *vm)
{
    // Uses m_database as it stands and not database(), so a report arriving after clear() does not
    // open the records again; writeBack then returns without writing.
    m_work.start(writeBack(m_database, vm->downloadFile(), vm->downloadSize(), vm->finishTime(),
                           vm->localFileName().value_or(QString()), qint64(vm->fileStatus()), vm->statusUpdateTime()));
}

// The view model already carries its new status when it calls this, so the old one is passed in to
// find the list it has to leave. The database write and the running set are handled for every
// report, the list move only for a change of status.
void DownloadDataSource::fileUpdateCallback(DownloadFileViewModel *vm, DownloadFileStatus oldStatus)
{
    const DownloadFileStatus newStatus = vm->fileStatus();
    updateDatabase(vm);

    const QString uuid = vm->downloadFile().UUID;
    // Remembered before the update, because only the step between empty and non-empty is
    // announced; a second download starting beside a running one emits nothing here.
    const bool wasEmpty = m_downloadingStatusMap.isEmpty();
    if (vm->isInDownload())
        m_downloadingStatusMap.insert(uuid, vm);
    else
        m_downloadingStatusMap.remove(uuid);
    if (wasEmpty != m_downloadingStatusMap.isEmpty())
        emit changed();

    if (oldStatus == newStatus)
        return;
    // Only a row still in its list moves: a deleted row's late report changes nothing.
    if (m_maps[int(oldStatus)].value(uuid) != vm)
        return;
    // From in progress, every status other than failed leads to the finished list. From failed, a
    // retry leads back to in progress and anything else to finished.
    if (oldStatus == DownloadFileStatus::downloading) {
        dataUpdateAction(DownloadFileStatus::downloading, vm, false);
        dataUpdateAction(newStatus == DownloadFileStatus::downloadFailed ? DownloadFileStatus::downloadFailed
                                                                         : DownloadFileStatus::downloadSuccess,
                         vm, true);
    } else if (oldStatus == DownloadFileStatus::downloadFailed) {
        dataUpdateAction(DownloadFileStatus::downloadFailed, vm, false);
        dataUpdateAction(newStatus == DownloadFileStatus::downloading ? DownloadFileStatus::downloading
                                                                      : DownloadFileStatus::downloadSuccess,
                         vm, true);
    }
    // A finished row never leaves the finished list through a report.
}

void DownloadDataSource::reportSelection(bool selectedAll)
{
    // The callback is optional; without one the ticks are still kept.
    if (m_selectCallback)
        m_selectCallback(selectedCount(), selectedAll);
}

void DownloadDataSource::fileSelectCallback(DownloadFileViewModel *vm)
{
    const QString uuid = vm->downloadFile().UUID;
    // History rows are tracked by id, because a view model pointer in m_selectedMap would dangle
    // once its window is dropped.
    if (isHistoryItem(vm)) {
        // A history row read for the screen: its tick outlives its view model, by row id.
        const qint64 id = vm->downloadFile().id;
        if (m_allHistorySelected) {
            if (vm->isSelected())
                m_historyDeselected.remove(id);
            else
                m_historyDeselected.insert(id);
        } else if (vm->isSelected()) {
            // The whole row is kept, since deletion needs its UUID and saved name when its view
            // model may be gone.
            m_historySelected.insert(id, vm->downloadFile());
        } else {
            m_historySelected.remove(id);
        }
    } else if (vm->isSelected()) {
        // A repeated tick must not enter the order twice, or selectedCount() would count the row
        // double.
        if (!m_selectedMap.contains(uuid))
            m_selectedOrder.append(uuid);
        m_selectedMap.insert(uuid, vm);
    } else if (m_selectedMap.remove(uuid)) {
        m_selectedOrder.removeOne(uuid);
    }
    // Counts both sides anew, so unticking one row ends "all selected" and ticking the last
    // missing one restores it.
    reportSelection(selectedCount() == totalRows());
}

void DownloadDataSource::setAllDataSelected(bool selected)
{
    // Emptied first and rebuilt from the lists, so rows ticked before do not appear twice.
    m_selectedMap.clear();
    m_selectedOrder.clear();
    for (const auto &list : m_lists) {
        for (DownloadFileViewModel *vm : list) {
            vm->setSelected(selected, false);
            if (selected) {
                m_selectedOrder.append(vm->downloadFile().UUID);
                m_selectedMap.insert(vm->downloadFile().UUID, vm);
            }
        }
    }
    // The history not held is ticked as a whole.
    m_allHistorySelected = selected;
    // Both sets hold exceptions to the flag just set, so old entries would turn single rows the
    // wrong way.
    m_historySelected.clear();
    m_historyDeselected.clear();
    // Covers the history view models that exist now; those made later take their tick from the
    // flag in makeHistoryViewModel().
    m_history.forEachOwned([selected](DownloadFileViewModel *vm) { vm->setSelected(selected, false); });
    reportSelection(selected);
}

QCoro::Task<> DownloadDataSource::deleteAllSelectedData()
{
    QPointer<DownloadDataSource> self(this);
    // Copies, because ticks can change while the deletions below are awaited.
    const QList<QString> order = m_selectedOrder;
    const bool allHistory = m_allHistorySelected;
    const QHash<qint64, DownloadFile> historySelected = m_historySelected;
    const QSet<qint64> historyDeselected = m_historyDeselected;
    for (const QString &uuid : order) {
        // Looked up in the live map, not a copy, so a held row unticked in the meantime is
        // skipped.
        QPointer<DownloadFileViewModel> vm = m_selectedMap.value(uuid);
        if (!vm)
            continue;
        // The row leaves its list before the first wait, so it vanishes from view at once and a
        // late status report finds no map entry to move.
        dataUpdateAction(vm->fileStatus(), vm, false);
        // The deleted view model hears no more reports, so it leaves the running set now.
        if (m_downloadingStatusMap.remove(uuid) && m_downloadingStatusMap.isEmpty())
            emit changed();
        // Copied before waiting, as the view model may be destroyed meanwhile; that is also why vm
        // is a QPointer and tested again before deleteLater().
        const DownloadFile row = vm->downloadFile();
        const QString localName = vm->localFileName().value_or(QString());
        // The downloader goes first and the row last, so the record remains until the download's
        // files have been dealt with.
        if (m_downloader) {
            QCoro::Task<> deleting = m_downloader->deleteDownload(uuid, localName);
            co_await std::move(deleting);
            if (!self)
                co_return;
        }
        if (FileTransferDatabase *db = database()) {
            co_await DownloadTableOperation::deleteDownloadFile(db, row);
            if (!self)
                co_return;
        }
        if (vm)
            vm->deleteLater();
    }
    // The ticked history rows that are not held: their files and rows go by the stored row.
    QList<DownloadFile> history;
    if (allHistory) {
        if (FileTransferDatabase *db = database()) {
            // Every finished row, from the top.
            HistorySeek all;
            all.limit = -1;
            const DbResult<QList<DownloadFile>> rows =
                co_await DownloadTableOperation::queryFinishedRows(db, m_saveToAlbum, all);
            if (!self)
                co_return;
            // If the query fails, the list stays empty and no history row is deleted.
            if (rows.isOk())
                for (const DownloadFile &row : std::as_const(*rows.value))
                    if (!historyDeselected.contains(row.id))
                        history.append(row);
        }
    } else {
        // The values of a hash have no defined order, so these rows are deleted in no particular
        // sequence.
        history = historySelected.values();
    }
    for (const DownloadFile &row : std::as_const(history)) {
        if (m_downloader) {
            QCoro::Task<> deleting = m_downloader->deleteDownload(row.UUID, row.localFileSaveName);
            co_await std::move(deleting);
            if (!self)
                co_return;
        }
        if (FileTransferDatabase *db = database()) {
            const qint64 deleted = co_await DownloadTableOperation::deleteDownloadFile(db, row);
            if (!self)
                co_return;
            // Lowers the stored count only when a row really went; otherwise the section would
            // count fewer rows than the records hold.
            if (deleted > 0)
                m_history.forgetStored();
        }
    }
    // Done once after the loop, so the windows are dropped a single time however many rows were
    // deleted.
    if (!history.isEmpty()) {
        historyShifted();
        emit changed();
    }
    m_selectedMap.clear();
    m_selectedOrder.clear();
    m_allHistorySelected = false;
    m_historySelected.clear();
    m_historyDeselected.clear();
    reportSelection(false);
}

void DownloadDataSource::clear()
{
    // The lists own nothing, so the view models are released here. deleteLater() waits for the
    // event loop, which lets a view model that is still in a call finish it.
    for (auto &list : m_lists) {
        for (DownloadFileViewModel *vm : list) vm->deleteLater();
        list.clear();
    }
    // The maps and sets hold plain pointers to the same view models and must be emptied together
    // with the lists.
    for (auto &map : m_maps) map.clear();
    m_downloadingStatusMap.clear();
    m_selectedMap.clear();
    m_selectedOrder.clear();
    m_history.clear();
    m_allHistorySelected = false;
    m_historySelected.clear();
    m_historyDeselected.clear();
    TransferDatabases::closeTransfer(m_records);
    // Makes later reports skip their write, as updateDatabase() passes this pointer on.
    m_database = nullptr;
}

QCoro::Task<std::optional<QString>> DownloadStorageDataSource::getDisplayNameWithoutRepeat(QString fileName)
{
    FileTransferDatabase *db = database();
    if (!db)
        co_return std::nullopt;
    QPointer<DownloadStorageDataSource> self(this);
    const std::pair<QString, QString> parts = splitExtension(fileName);
    QString candidate = fileName;
    // Ends at the first name without a row. Each candidate is built from the original parts, so
    // after "a(1).jpg" comes "a(2).jpg" and not "a(1)(1).jpg".
    for (int counter = 1;; ++counter) {
        const DbResult<QList<DownloadFile>> rows =
            co_await DownloadTableOperation::queryFileByDisplayName(db, candidate);
        // A failed query gives no name at all, because an unchecked candidate could already be
        // taken.
        if (!self || !rows.isOk())
            co_return std::nullopt;
        if (rows.value->isEmpty())
            co_return candidate;
        candidate = parts.first + QLatin1Char('(') + QString::number(counter) + QLatin1Char(')') + parts.second;
    }
}

QCoro::Task<DownloadFileViewModel *> DownloadStorageDataSource::addFileData(QString fileName, QString remotePath,
                                                                            qint64 fileSize)
{
    QPointer<DownloadStorageDataSource> self(this);
    const std::optional<QString> displayName = co_await getDisplayNameWithoutRepeat(fileName);
    if (!self || !displayName)
        co_return nullptr;
    const QString uuid = newUuid();
    const QString name = *displayName;
    // The numbered name serves for display and saving, while the remote name stays as given: a
    // second "a.jpg" is saved as "a(1).jpg" but still refers to "a.jpg" on the NAS.
    DownloadFileViewModel *vm = co_await appendData(uuid, fileSize, name, name, fileName, remotePath);
    co_return vm;
}

QCoro::Task<DownloadFileViewModel *> DownloadAlbumDataSource::addFileData(QString fileName, QString remotePath,
                                                                          qint64 fileSize)
{
    // Names are not checked for repeats here, so several album rows may share one; the UUID tells
    // them apart. No guard is needed, as no member is used after the wait.
    const QString uuid = newUuid();
    DownloadFileViewModel *vm = co_await appendData(uuid, fileSize, fileName, fileName, fileName, remotePath);
    co_return vm;
}
