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
 * rows whose task is waiting or running. The rows in progress or failed, and those finished in
 * this run, are held as items: each in exactly one section, in its list and in its map under its
 * task id; the lists are display order, head first. The rest of the finished section (the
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

    // Loads the rows once; the callback runs only on the load that did the work.
    QCoro::Task<> initialize(std::function<void()> callback = {});
    bool isInitialized() const { return m_initialized; }

    // Inserts a row (status idle) and puts its item at the head of the in-progress list; nullptr
    // when the insert failed. Listeners are not notified.
    QCoro::Task<UploadItemVModel *> appendData(std::optional<QString> assetId, int category,
                                               std::optional<QString> fileName, std::optional<QString> filePath,
                                               std::optional<qint64> fileSize, std::optional<QString> remoteDir);
    // Stores a row (status idle) per file in one transaction off the UI thread: the rows in file
    // order with their ids, or none when the insert failed (then none was stored). Lists nothing.
    QCoro::Task<QList<UploadModelData>> insertRows(QList<UploadFileInfo> files);
    // Puts the item of a row insertRows stored at the head of the in-progress list.
    UploadItemVModel *addRow(const UploadModelData &row);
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

    // The held items of a section: the whole of the first two, the run's own finished rows of the
    // last.
    const QList<UploadItemVModel *> &list(UploadFileStatus section) const { return m_lists[int(section)]; }
    // Rows in the section, the history included.
    int rowCount(UploadFileStatus section) const;
    // The item at `index` of the section; nullptr for a history row not read yet, whose window is
    // then read (rowsRead follows).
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
    const QList<UploadItemVModel *> &uploadingList() const { return list(UploadFileStatus::uploading); }
    const QList<UploadItemVModel *> &uploadFailedList() const { return list(UploadFileStatus::uploadFailed); }
    const QList<UploadItemVModel *> &uploadSuccessList() const { return list(UploadFileStatus::uploadSuccess); }
    UploadItemVModel *item(UploadFileStatus section, const QString &taskId) const;
    int selectedCount() const;
    bool hasData() const;
    bool hasUploadingData() const { return !uploadingList().isEmpty(); }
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
    // Rows waiting or uploading: those whose item is marked counted.
    int m_runningCount = 0;
    // Selected items by task id, and their keys in selection order.
    QMap<QString, QPointer<UploadItemVModel>> m_selected;
    QStringList m_selectedOrder;
    SelectChanged m_selectChanged;
    QList<UploadDataSourceCallback *> m_listeners;
    bool m_initialized = false;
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
