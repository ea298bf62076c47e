#pragma once

#include "download/download_file_view_model.h"

#include <http/request_scope.h>
#include <kit/completion.h>
#include <transfer_base/history_list.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QSet>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class DownloaderImp;
class FileTransferDatabase;
class LoginState;
class TransferDatabases;

/**
 * The in-memory store of one download list (storage or album): every "download_files" row of its
 * target as a view model, in the in-progress, failed or finished list its status names, newest at
 * the top. It follows the engine's reports through the view models, writes each one back to the
 * database, keeps the set of rows waiting or running and the ticked rows, and deletes ticked
 * downloads with their files.
 *
 * The rows in progress or failed, and those finished in this run, are held as view models; the rest
 * of the finished list (the history) is counted and read from the records a window at a time
 * around what is shown (rowAt), so memory follows the screen, not the history.
 *
 * Invariants: every held view model is in exactly one list, the one its fileStatus names, and in that
 * list's map under its UUID; the running and ticked sets hold only view models of the lists (a
 * deleted row leaves the running set with its next report). changed() is emitted when a list
 * changes or the running set becomes empty or non-empty, not for progress.
 */
class DownloadDataSource : public QObject
{
    Q_OBJECT
public:
    using SelectCallback = std::function<void(int selectedCount, bool selectedAll)>;

    // login: the user whose rows it lists; downloader: the scheduler whose task a deleted row
    // stops (none: no tasks).
    // records: the session's record files; its rows are read and written only there.
    DownloadDataSource(bool saveToAlbum, LoginState *login, std::weak_ptr<TransferDatabases> records,
                       DownloaderImp *downloader, QObject *parent = nullptr);
    ~DownloadDataSource() override;

    bool saveToAlbum() const { return m_saveToAlbum; }
    bool isInitialized() const { return m_initialized; }

    // Loads the rows of this target once; a call during a load waits for it. False when the
    // database could not be read (the lists stay as they were). changed() follows the load's end.
    QCoro::Task<bool> initialize();
    // True while a load runs.
    bool isLoading() const { return m_load.has_value(); }
    // The new view model at the top of the in-progress list, or nullptr when no row was stored.
    virtual QCoro::Task<DownloadFileViewModel *> addFileData(QString fileName, QString remotePath, qint64 fileSize) = 0;
    QCoro::Task<DownloadFileViewModel *> appendData(QString uuid, qint64 fileSize, QString displayName,
                                                    QString localSaveName, QString remoteFileName, QString remotePath);

    void fileUpdateCallback(DownloadFileViewModel *fileViewModel, DownloadFileStatus oldStatus);
    void fileSelectCallback(DownloadFileViewModel *fileViewModel);
    void setAllDataSelected(bool selected);
    // Deletes the ticked downloads one after the other (engine, files, row), then empties the ticks.
    QCoro::Task<> deleteAllSelectedData();
    // Empties every list and set and closes the database (logout).
    void clear();

    void setSelectCallback(SelectCallback callback) { m_selectCallback = std::move(callback); }

    const QList<DownloadFileViewModel *> &list(DownloadFileStatus status) const { return m_lists[int(status)]; }
    const QList<DownloadFileViewModel *> &downloadingList() const { return list(DownloadFileStatus::downloading); }
    const QList<DownloadFileViewModel *> &downloadFailedList() const
    {
        return list(DownloadFileStatus::downloadFailed);
    }
    const QList<DownloadFileViewModel *> &downloadSuccessList() const
    {
        return list(DownloadFileStatus::downloadSuccess);
    }
    DownloadFileViewModel *find(DownloadFileStatus status, const QString &uuid) const
    {
        return m_maps[int(status)].value(uuid);
    }
    int selectedCount() const;
    // Rows in the section, the history included.
    int rowCount(DownloadFileStatus status) const;
    // The view model at `index` of the section; nullptr for a history row not read yet, whose
    // window is then read (rowsRead follows).
    DownloadFileViewModel *rowAt(DownloadFileStatus status, int index);
    // Where the view model stands in the section; -1 when it is not held there.
    int indexOf(DownloadFileStatus status, const DownloadFileViewModel *vm) const;
    // View models made for history rows read from the records and still held.
    int heldHistoryRows() const;
    // The newest finished row of this list with that NAS path and size.
    QCoro::Task<std::optional<DownloadFile>> findFinished(QString remotePath, qint64 fileSize);
    static constexpr int kWindowRows = HistoryList<DownloadFile, DownloadFileViewModel>::kWindowRows;
    static constexpr int kKeptWindows = 3;
    bool hasDownloadingData() const { return !downloadingList().isEmpty(); }
    bool hasDownloadFailedData() const { return !downloadFailedList().isEmpty(); }
    bool hasDownloadSuccessData() const { return rowCount(DownloadFileStatus::downloadSuccess) > 0; }
    bool hasData() const { return hasDownloadingData() || hasDownloadFailedData() || hasDownloadSuccessData(); }
    bool hasDownloadingStatusFile() const { return !m_downloadingStatusMap.isEmpty(); }

    // A new time-based (version 1) UUID in its text form.
    static QString newUuid();

signals:
    void changed();
    // Rows [first, first + count) of the section were read and can be shown.
    void rowsRead(int section, int first, int count);

protected:
    FileTransferDatabase *database();

private:
    // A view model for a history row, ticked when its row is.
    DownloadFileViewModel *makeHistoryViewModel(const DownloadFile &row);
    // Every place in the history moved: windows held or being read are dropped.
    void historyShifted();
    bool isHistoryItem(DownloadFileViewModel *vm) const;
    int totalRows() const;
    DownloadFileViewModel *makeViewModel(const DownloadFile &row);
    void dataUpdateAction(DownloadFileStatus status, DownloadFileViewModel *fileViewModel, bool add);
    void updateDatabase(DownloadFileViewModel *fileViewModel);
    void reportSelection(bool selectedAll);
    // Ends the load under way: its waiters resume with `loaded`.
    void finishLoad(bool loaded);

    const bool m_saveToAlbum;
    QPointer<LoginState> m_login;
    std::weak_ptr<TransferDatabases> m_records;
    QPointer<DownloaderImp> m_downloader;
    QPointer<FileTransferDatabase> m_database;
    SelectCallback m_selectCallback;
    std::array<QList<DownloadFileViewModel *>, 3> m_lists;
    std::array<QHash<QString, DownloadFileViewModel *>, 3> m_maps;
    // Waiting or running now.
    QHash<QString, DownloadFileViewModel *> m_downloadingStatusMap;
    // Ticked, in tick order.
    QList<QString> m_selectedOrder;
    QHash<QString, DownloadFileViewModel *> m_selectedMap;
    bool m_initialized = false;
    // The finished list past m_lists[2]: the rows in the records when the list loaded (held whole
    // for a file we may only read), read a window at a time.
    HistoryList<DownloadFile, DownloadFileViewModel> m_history;
    // Ticks of history rows, by row id: all but the deselected, or the selected (with the row).
    bool m_allHistorySelected = false;
    QHash<qint64, DownloadFile> m_historySelected;
    QSet<qint64> m_historyDeselected;
    // The load under way: resolved with its result when it ends, or with false by the destructor.
    std::optional<kit::Completion<bool>> m_load;
    RequestScope m_work;
};

// Downloads kept in the app's download folder; a new row gets a display name no storage row has.
class DownloadStorageDataSource : public DownloadDataSource
{
    Q_OBJECT
public:
    DownloadStorageDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records,
                              DownloaderImp *downloader = nullptr, QObject *parent = nullptr)
        : DownloadDataSource(false, login, std::move(records), downloader, parent)
    {
    }
    QCoro::Task<DownloadFileViewModel *> addFileData(QString fileName, QString remotePath, qint64 fileSize) override;
    // "a.jpg", then "a(1).jpg", "a(2).jpg"...; none when the database could not be asked.
    QCoro::Task<std::optional<QString>> getDisplayNameWithoutRepeat(QString fileName);
};

// Downloads handed to the photo album; rows keep the NAS name.
class DownloadAlbumDataSource : public DownloadDataSource
{
    Q_OBJECT
public:
    DownloadAlbumDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records,
                            DownloaderImp *downloader = nullptr, QObject *parent = nullptr)
        : DownloadDataSource(true, login, std::move(records), downloader, parent)
    {
    }
    QCoro::Task<DownloadFileViewModel *> addFileData(QString fileName, QString remotePath, qint64 fileSize) override;
};
