#pragma once

#include <http/request_scope.h>

#include <transfer_base/db/upload_asset_file.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class FileAssetsDatabase;
class LoginState;
class TransferDatabases;

// A file found in the NAS backup folder: a photo counts as backed up by it only when both the
// name and the number of bytes agree.
struct RemoteAssetEntry
{
    QString name;
    qint64 size = -1;
};

// What the user is told about the backup.
struct BackupProgress
{
    int total = 0;  // assets of the library the backup knows, dropped ones left out
    int synced = 0;
    int uploading = 0;
    int waiting = 0;
    int failed = 0;
};

/**
 * The photo backup's working memory: one record per library asset, sorted into the collections
 * waiting, uploading, failed and backed up, mirrored row by row into the signed-in user's
 * photo-backup database. Each collection holds an asset at most once. Row writes reach the file
 * in the order the operations were called; an operation never waits for a write unless it says
 * so. Without a database (no mobile to key it, or after close) every in-memory change is still
 * made and nothing is written.
 *
 * changed() follows every operation that moved a record, so progress can be shown.
 */
class AutoAssetDataSource : public QObject
{
    Q_OBJECT
public:
    // login: the user whose photo-backup records these are.
    // records: the session's record files; its rows are read and written only there.
    AutoAssetDataSource(LoginState *login, std::weak_ptr<TransferDatabases> records, QObject *parent = nullptr);
    ~AutoAssetDataSource() override;

    // Opens the user's database and loads its rows; true once loaded (also when it was
    // loaded before). False, staying unloaded, when the file cannot be read.
    QCoro::Task<bool> initialize();
    bool isInitialized() const { return m_initialized; }

    // Records the assets not known yet, waiting or, when the NAS folder already holds the same
    // file, backed up; stores them in one transaction.
    QCoro::Task<> addAssets(QList<UploadAssetFile> files);
    // At most 100 waiting assets: the oldest when more wait, newest of them first.
    QList<UploadAssetFile> getUnSyncedOrderByCreateTime() const;
    void uploadFiles(const QList<UploadAssetFile> &files);
    void syncedFile(const QString &assetId);
    void syncFailedFile(const QString &assetId);
    void updateFilesSynced(const QList<UploadAssetFile> &files);
    void updateFilesNotSynced(const QList<UploadAssetFile> &files);
    void updateFilesRemoteSynced(const QList<RemoteAssetEntry> &entries);
    // Every known asset waits again (the NAS folder had to be made anew).
    void resetAllFiles();
    // Assets whose upload failed wait again; their rows say failed until handed out.
    void retryFailedFiles();
    // Uploading assets wait again; the rows changed, or -1 without a database.
    QCoro::Task<qint64> cancelAllFiles();
    // Drops an asset that was not backed up; the rows changed, none when nothing was written.
    QCoro::Task<std::optional<qint64>> deleteUploadAssetFile(UploadAssetFile file);
    QCoro::Task<> deleteNotExistedAsset(QList<UploadAssetFile> files);
    void deleteTaskAsset(const QString &assetId);
    QCoro::Task<> resumeDeletedAssets(UploadAssetFile file);
    // Empties the collections and closes the database; the next initialize opens the file of the
    // user signed in then.
    QCoro::Task<> close();

    bool isKnown(const QString &assetId) const { return holds(m_all, assetId); }
    std::optional<UploadAssetFile> record(const QString &assetId) const;
    bool isSyncing(const QString &assetId) const { return holds(m_syncing, assetId); }
    bool isSynced(const QString &assetId) const { return holds(m_synced, assetId); }
    QList<UploadAssetFile> allAssets() const { return records(m_all.list); }
    QList<UploadAssetFile> syncingAssets() const { return records(m_syncing.list); }
    int unSyncedCount() const { return m_unSynced.list.size(); }
    int syncFailedCount() const { return m_syncFailed.list.size(); }
    BackupProgress progress() const;

signals:
    void changed();

private:
    // An ordered list of identifiers; whether an identifier is in it is kept in its entry of
    // m_index (one bit per collection), so it is in the list at most once.
    struct Collection
    {
        QList<QString> list;
        quint8 bit = 0;
    };
    // What is known of one identifier: where its record is in m_store (-1: none) and which
    // collections hold it. An entry goes when neither is left.
    struct Entry
    {
        qint32 record = -1;
        quint8 in = 0;
    };

    bool holds(const Collection &c, const QString &id) const { return m_index.value(id).in & c.bit; }
    bool add(Collection &c, const QString &id);
    bool remove(Collection &c, const QString &id);
    void clear(Collection &c);
    const UploadAssetFile *recordOf(const QString &id) const;
    void putRecord(const UploadAssetFile &file);
    void dropRecord(const QString &id);

    QList<UploadAssetFile> records(const QList<QString> &ids) const;
    void sortUnSynced();
    void writeStatus(const QString &assetId, UploadAssetFileStatus status);

    // The records, in no order; a record stays while any collection holds it. The first batch of
    // a library scan becomes the store as it is, shared with its database write, not copied.
    QPointer<LoginState> m_login;
    std::weak_ptr<TransferDatabases> m_records;
    QList<UploadAssetFile> m_store;
    QHash<QString, Entry> m_index;
    Collection m_all{{}, 1};
    Collection m_unSynced{{}, 2};
    Collection m_syncing{{}, 4};
    Collection m_syncFailed{{}, 8};
    Collection m_synced{{}, 16};
    QMultiHash<QString, qint64> m_remoteSynced;  // NAS name -> size
    bool m_initialized = false;
    FileAssetsDatabase *m_db = nullptr;  // the slot's instance while open
    RequestScope m_work;
};
