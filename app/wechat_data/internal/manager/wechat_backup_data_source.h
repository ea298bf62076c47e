#pragma once

#include "wechat_data/internal/entity/wechat_backup_status.h"

#include <core/pelvarin/wx_file_entity.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class FileTransferDatabase;
class LoginState;
class TransferDatabases;
class UploadItemVModel;

// The store's counts as the engine reads them after every change.
struct WechatBackupCounts
{
    int totalCount = 0;
    int uploadingCount = 0;
    int successCount = 0;
    int failedCount = 0;
};

/**
 * The chat-file backup's rows: category-2 rows of "upload_model" in the signed-in user's transfer
 * database, each unfinished one held as an upload record and filed by backup state. A record the
 * store holds is in allList and in exactly one of the four state lists (the maps mirror the lists
 * by task id); a deleted one is in none. Every move reports the new counts through
 * dataChangedCallback; appending does not. Records belong to the store and die with clear().
 */
class WechatBackupDataSource : public QObject
{
    Q_OBJECT
public:
    using DataChangedCallback = std::function<void(const WechatBackupCounts &counts)>;

    // login: the user whose records it holds.
    // records: the session's record files; its rows are read and written only there.
    WechatBackupDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records, QObject *parent = nullptr);
    ~WechatBackupDataSource() override;

    // Opens the database and restores the unfinished rows: failed ones as failed, every other one
    // as uploading. Does nothing once open.
    QCoro::Task<> initialize();
    // Stores the listed files not backed up yet as waiting rows, and those whose name was refused
    // as failed rows; false when an insert failed (the others are stored all the same).
    QCoro::Task<bool> appendDataFromWXFileList(QList<WXFileEntity> files);
    QCoro::Task<bool> updateDataStatus(UploadItemVModel *item, WechatBackupDataStatus to, WechatBackupDataStatus from);
    QCoro::Task<bool> updateData(UploadItemVModel *item);
    QCoro::Task<bool> deleteData(UploadItemVModel *item);
    void clear();

    bool isInitialized() const { return m_initialized; }
    void setDataChangedCallback(DataChangedCallback callback) { m_dataChangedCallback = std::move(callback); }
    WechatBackupCounts counts() const;

    const QList<UploadItemVModel *> &allList() const { return m_lists[kAll]; }
    const QList<UploadItemVModel *> &unUploadList() const { return m_lists[kUnUpload]; }
    const QList<UploadItemVModel *> &uploadingList() const { return m_lists[kUploading]; }
    const QList<UploadItemVModel *> &uploadSuccessList() const { return m_lists[kSuccess]; }
    const QList<UploadItemVModel *> &uploadFailedList() const { return m_lists[kFailed]; }
    bool unUploadContains(const QString &taskId) const { return m_maps[kUnUpload].contains(taskId); }

private:
    enum Slot { kAll = 0, kUnUpload, kUploading, kFailed, kSuccess, kSlotCount };
    static int slotOf(WechatBackupDataStatus status);
    void add(int slot, UploadItemVModel *item);
    void remove(int slot, UploadItemVModel *item);
    void invokeDataChangedCallback();
    // A record of the same local file, size and folder is already held: listing it again would
    // upload it twice.
    bool holdsUnfinished(const QString &localPath, qint64 size, const QString &remotePath) const;
    // A failed row for a listed file whose name is not one path segment; nothing is read or sent.
    QCoro::Task<bool> recordRefusedName(WXFileEntity file);

    // The mobile number whose rows these are.
    QString owner() const;

    QPointer<LoginState> m_login;
    std::weak_ptr<TransferDatabases> m_records;
    FileTransferDatabase *m_database = nullptr;
    DataChangedCallback m_dataChangedCallback;
    QList<UploadItemVModel *> m_lists[kSlotCount];
    QHash<QString, UploadItemVModel *> m_maps[kSlotCount];
    bool m_initialized = false;
};
