#pragma once

#include <http/request_scope.h>
#include <transfer_base/history_list.h>

#include "upload/internal/upload_file_info.h"
#include "upload/upload_item_vmodel.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <QHash>
#include <QSet>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class FileTransferDatabase;
class LoginState;
class TransferDatabases;
class UploadDataSourceCallback;
class UploaderImpl;

/**
 * The upload list: the manual and album-backup rows of "upload_model", in three sections by
 * UploadFileStatus (in progress, failed, finished), with the selection of the list page and the
 * rows whose task is waiting or running. The rows failed, and those finished in this run, are held
 * as items: each in exactly one section, in its list and in its map under its task id; the lists
 * are display order, head first. A row in progress is held as a compact record until its item is
 * needed (its row is shown, its task starts, or a caller asks for it); once made, its item stays
 * until the row leaves the section. The rest of the finished section (the
 * history) is counted, and read from the records a window at a time around what is shown
 * (rowAt), so memory follows the screen, not the history: the run's finished rows head the
 * section, then the history latest first. Every stored change of an item reaches the database
 * through fileUpdateCallback.
 */
class UploadDataSource : public QObject
{
    Q_OBJECT
public:
    using SelectChanged = std::function<void(bool selectedAll, int selectedCount)>;

    // login: whose records it lists; uploader: stops the task of a deleted row (none: no tasks).
    // records: the session's record files; its rows are read and written only there.
    UploadDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records, UploaderImpl *uploader,
                     QObject *parent = nullptr);
    ~UploadDataSource() override;

    // Loads the rows once; the callback runs only on the load that did the work. changed() follows
    // the load's end, whether it read the rows or not.
    QCoro::Task<> initialize(std::function<void()> callback = {});
    bool isInitialized() const { return m_initialized; }
    // True once the load has ended: the rows it read are listed (or it could not read them).
    bool isLoaded() const { return m_loaded; }

    // One row of the in-progress section as a walk sees it; item is null while the row is a record.
    struct UploadingRow
    {
        const UploadModelData *row;  // the stored fields: id, names, asset, category
        UploadStatus status;
        qint64 totalSize;
        UploadItemVModel *item;
    };

    // Inserts a row (status idle) and puts its item at the head of the in-progress list; nullptr
    // when the insert failed. Listeners are not notified.
    QCoro::Task<UploadItemVModel *> appendData(std::optional<QString> assetId, int category,
                                               std::optional<QString> fileName, std::optional<QString> filePath,
                                               std::optional<qint64> fileSize, std::optional<QString> remoteDir);
    // Stores a row (status idle) per file in one transaction off the UI thread: the rows in file
    // order with their ids, or none when the insert failed (then none was stored). Lists nothing.
    QCoro::Task<QList<UploadModelData>> insertRows(QList<UploadFileInfo> files);
    // Puts a row insertRows stored at the head of the in-progress list, as a record; its task id.
    QString addRow(const UploadModelData &row);
    // Deletes the selected rows, stops their tasks and empties the selection.
    QCoro::Task<> deleteAllSelectedData();
    // Deletes one row (and stops its task) without touching the selection of the others.
    QCoro::Task<> deleteData(QPointer<UploadItemVModel> item);
    void fileSelectCallback(UploadItemVModel *item);
    void fileUpdateCallback(UploadItemVModel *item, UploadFileStatus oldStatus, bool ignore);
    void setAllDataSelected(bool selected);
    void setSelectChangedCallback(SelectChanged callback) { m_selectChanged = std::move(callback); }
    // Empties the lists and closes the database (logout).
    void clear();

    // The held items of the failed section, and the run's own finished rows of the last (the
    // in-progress section is walked with forEachUploading).
    const QList<UploadItemVModel *> &list(UploadFileStatus section) const { return m_lists[int(section)]; }
    // Rows in the section, the history included.
    int rowCount(UploadFileStatus section) const;
    // The item at `index` of the section, made for an in-progress row held as a record; nullptr
    // for a history row not read yet, whose window is then read (rowsRead follows).
    UploadItemVModel *rowAt(UploadFileStatus section, int index);
    // Where the item stands in the section; -1 when it is not held there.
    int indexOf(UploadFileStatus section, const UploadItemVModel *item) const;
    // Items made for history rows read from the records and still held.
    int heldHistoryRows() const;
    // A finished row of the list carries this photo-library asset.
    bool hasFinishedAsset(const QString &assetId) const { return m_finishedAssets.contains(assetId); }
    // How many rows a window of the history holds, and how many windows are kept.
    static constexpr int kWindowRows = HistoryList<UploadModelData, UploadItemVModel>::kWindowRows;
    static constexpr int kKeptWindows = 3;
    // The in-progress rows in order, records and items alike; the walk must not change the list.
    void forEachUploading(const std::function<void(const UploadingRow &row)> &visit) const;
    // The in-progress rows in order, as task ids.
    QStringList uploadingTaskIds() const;
    // Items made for in-progress rows and still held.
    int heldUploadingItems() const;
    // The item of a row in any section, made for an in-progress record; nullptr when not held.
    UploadItemVModel *itemFor(const QString &taskId);
    // The held item of an in-progress row, nullptr for a record or a row not held.
    UploadItemVModel *uploadingItem(const QString &taskId) const { return m_maps[0].value(taskId); }
    // The in-progress row of a photo-library asset, by task id ("" for none).
    QString uploadingAsset(const QString &assetId) const;
    // An in-progress row (record or item) carries this task id.
    bool isUploading(const QString &taskId) const;
    QString taskIdOf(qint64 id) const;
    // Puts an in-progress row in the waiting state (its last error cleared), as a report does to
    // an item; false when the row is not held in progress.
    bool markWaiting(const QString &taskId);
    // A report to a row whose task has not started: kept on its record when it leaves the row in
    // progress, else given to its item (made if need be). False when the row is not held.
    bool reportQueued(const QString &taskId, const UploadReport &report);
    // Records the row's cause without a report (a pause for a limited network).
    void setRowError(const QString &taskId, UploadError error);
    // Given to the item of a row whose task starts through startingItem.
    void setStartErrorHandler(UploadItemVModel::ErrorHandler handler) { m_startErrorHandler = std::move(handler); }
    // The item of a row whose task starts now, made for a record; nullptr when not held.
    UploadItemVModel *startingItem(const QString &taskId);
    const QList<UploadItemVModel *> &uploadFailedList() const { return list(UploadFileStatus::uploadFailed); }
    const QList<UploadItemVModel *> &uploadSuccessList() const { return list(UploadFileStatus::uploadSuccess); }
    int selectedCount() const;
    bool hasData() const;
    bool hasUploadingData() const { return !m_uploading.empty(); }
    bool hasUploadFailedData() const { return !uploadFailedList().isEmpty(); }
    bool hasUploadSuccessData() const { return rowCount(UploadFileStatus::uploadSuccess) > 0; }
    bool hasUploadingStatusFile() const { return m_runningCount > 0; }

    // Listeners of this list's rows only: another user's list never calls them.
    void registerUploadListener(UploadDataSourceCallback *listener);
    void unRegisterUploadListener(UploadDataSourceCallback *listener);

    // The stored upload total the home page shows.
    static inline const QString kUploadCountKey = QStringLiteral("upload_count");

signals:
    void changed();
    // Rows [first, first + count) of the section were read and can be shown.
    void rowsRead(int section, int first, int count);

private:
    // A queued row of the in-progress section whose item is not made yet: the stored row (its
    // status as stored) and what the list keeps of its item.
    struct Record
    {
        UploadModelData row;
        std::optional<UploadError> error;
        bool selected = false;
        bool countedRunning = false;
    };
    // A place of the in-progress section: a record until its item is made, then the item.
    struct Entry
    {
        std::unique_ptr<Record> record;
        UploadItemVModel *item = nullptr;
    };

    // Makes the item of the entry (a record); the item it holds otherwise.
    UploadItemVModel *itemOf(Entry &entry);
    // Where the in-progress entry of the row id stands; -1 when none.
    qsizetype uploadingIndex(qint64 id) const;
    qsizetype uploadingIndex(const UploadItemVModel *item) const;
    // The record of an in-progress row still held as one.
    Record *recordFor(const QString &taskId) const;
    std::optional<qint64> idOf(const QString &taskId) const;
    void countRecord(Record &record, bool running);
    void storeRecord(const Record &record);
    // Every place in the history moved: windows held or being read are dropped.
    void historyShifted();
    bool isHistoryItem(UploadItemVModel *item) const;
    int totalRows() const;
    void insertIntoList(UploadFileStatus section, UploadItemVModel *item);
    void removeFromList(UploadFileStatus section, UploadItemVModel *item);
    void countRunning(UploadItemVModel *item, bool running);
    QCoro::Task<> notifyFinished(QPointer<UploadItemVModel> item);
    void forEachListener(const std::function<void(UploadDataSourceCallback *)> &call);
    // False when the list died during the wait.
    QCoro::Task<bool> deleteRow(QString key, QPointer<UploadItemVModel> item);
    void updateDatabase(UploadItemVModel *item);
    UploadItemVModel *makeItem(const UploadModelData &row);
    // An item for a history row, ticked when its row is.
    UploadItemVModel *makeHistoryItem(const UploadModelData &row);

    QString recordKey() const;

    QPointer<LoginState> m_login;
    std::weak_ptr<TransferDatabases> m_records;
    QPointer<UploaderImpl> m_uploader;
    QPointer<FileTransferDatabase> m_database;
    std::array<QList<UploadItemVModel *>, 3> m_lists;
    std::array<QHash<QString, UploadItemVModel *>, 3> m_maps;
    // The in-progress section, head first, and its records by row id (its items are in m_maps[0]).
    std::deque<Entry> m_uploading;
    QHash<qint64, Record *> m_recordById;
    UploadItemVModel::ErrorHandler m_startErrorHandler;
    // Rows waiting or uploading: those whose item is marked counted.
    int m_runningCount = 0;
    // Selected items by task id (null for a record), and their keys in selection order.
    QMap<QString, QPointer<UploadItemVModel>> m_selected;
    QStringList m_selectedOrder;
    SelectChanged m_selectChanged;
    QList<UploadDataSourceCallback *> m_listeners;
    bool m_initialized = false;
    bool m_loaded = false;
    QSet<QString> m_finishedAssets;
    // The finished section past m_lists[2]: the rows in the records when the list loaded (held
    // whole for a file we may only read or a damaged one), read a window at a time.
    HistoryList<UploadModelData, UploadItemVModel> m_history;
    // The select and update hooks every item of this list shares.
    std::shared_ptr<const UploadItemVModel::Hooks> m_itemHooks;
    // Ticks of history rows, by row id (with the asset id): all but the deselected, or the selected.
    bool m_allHistorySelected = false;
    QHash<qint64, QString> m_historySelected;
    QSet<qint64> m_historyDeselected;
    RequestScope m_work;
};
