#pragma once

#include <http/request_scope.h>

#include "upload/internal/upload_file_info.h"
#include "upload/upload_status.h"

#include <core/config/mobile_data_policy.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class UploadDataSource;
class UploadDataSourceCallback;
class LoginState;
class TransferDatabases;
class UploadItemVModel;
class UploaderImpl;

/**
 * The one entry point for uploads from the phone to the NAS. It owns the upload list
 * (UploadDataSource) and decides what to queue on UploaderImpl; it never moves bytes itself.
 * Started rows go to the front of the waiting queue, resumed ones to the end. On creation it loads
 * the signed-in user's rows and queues again those that were waiting, running or being checked
 * when the app last stopped (with no network, they wait for it as a lost network leaves them). A
 * full NAS reported on any row shows the storage alert and pauses every row in progress. One per
 * signed-in session, which makes it and closes it at logout; getInstance() finds the session's.
 */
class UploadManager : public QObject
{
    Q_OBJECT
public:
    // Strict "greater than" thresholds: the limited-network pause (1 GiB), and the large-row flag
    // of hasInterruptTasks (1,000,000,000 bytes).
    static constexpr qint64 kLimitedNetworkSize = kMobileDataLargeFileBytes;
    static constexpr qint64 kLargeInterruptSize = kMobileDataInterruptBytes;
    struct Options
    {
        // How long the start-up resumption waits for the signed-in identity before looking again.
        int identityRetryMs = 1000;
        // The longest the UI thread lists and starts picked rows before it lets other events run.
        int queueSliceMs = 8;
    };

    // The session's uploader queues the rows; login is the user whose rows these are.
    UploadManager(LoginState &login, std::weak_ptr<TransferDatabases> records, UploaderImpl &uploader, Options options);
    ~UploadManager() override;

    UploadDataSource &uploadDataSource() const { return *m_source; }

    // Stores a row per file in one transaction off the UI thread and one count, then lists and
    // starts the rows in order, a slice of at most Options::queueSliceMs per turn of the event loop. None
    // is added when the insert failed.
    QCoro::Task<QList<UploadTaskResult>> addUploadFiles(QList<UploadFileInfo> files);
    // Inserts one row; does not start it.
    QCoro::Task<UploadTaskResult> addUploadFile(UploadFileInfo file);
    // Permission and network checks, then the row runs next.
    QCoro::Task<> startUpload(QPointer<UploadItemVModel> item);
    void stopUpload(UploadItemVModel *item, UploadStatus pauseStatus = UploadStatus::pause);
    // Stops the rows added with this starter that have not finished; other uploads go on.
    void stopStartedBy(const QString &starter);
    // Network check, then the row goes to the end of the waiting queue.
    void resumeTask(UploadItemVModel *item);
    void resumeTasks(const QList<UploadItemVModel *> &items);
    // The same for rows of the in-progress section, by task id, in the given order.
    void resumeRows(const QStringList &taskIds);
    // Takes the row out of turn and leaves it with status.
    void stopTask(const QString &taskId, UploadStatus status);
    QCoro::Task<> startAllUploading();
    void stopAllUploading();
    QCoro::Task<> retryAllFailedUpload();

    // [a network-paused row exists, one of them is larger than kLargeInterruptSize]
    std::array<bool, 2> hasInterruptTasks() const;
    void resumeAllInterruptTasks();
    void pauseUploadingTasksForLimitedNetwork();
    void resumeUploadingTasksForLimitedNetwork();
    bool has1GSizeUploadingTasks() const;

    // The error handler of every row this manager queues.
    void handleUploadError(UploadItemVModel *item, UploadError error);

    QCoro::Task<> deleteAllSelectedData();
    // Hears this manager's rows finish, fail and go; the list, and so the registration, ends with it.
    void registerUploadListener(UploadDataSourceCallback *listener);
    void unRegisterUploadListener(UploadDataSourceCallback *listener);

    // The documents folder followed by "/.cache/": copies of photo-library assets for upload.
    static QString getCacheDirPath();
    QCoro::Task<qint64> cacheSize();
    QCoro::Task<> clearCache();

    // False, with the toast "网络连接失败，无法上传", when no network is up.
    QCoro::Task<bool> checkNetworkConnected();
    void close();
    bool closed() const { return m_closed; }

    // The storage alert's texts.
    static const QString kNoSpaceTitle;
    static QString noSpaceText();

signals:
    // A full NAS was reported; the alert is shown through the host.
    void noDiskSpaceReported();

private:
    void resumeExitedUploadTasks();
    bool networkConnected();
    void queue(UploadItemVModel *item, bool append);
    // Queues a row of the in-progress section, record or item, by its task id.
    void queueRow(const QString &taskId, bool append);
    // As startUpload and resumeTask, for a row of the in-progress section.
    QCoro::Task<> startRow(QString taskId, QString fileName);
    void resumeRow(const QString &taskId, const QString &fileName);
    QCoro::Task<bool> checkPermissionFor(QStringList fileNames);

    QPointer<LoginState> m_login;
    // Closed after this manager, but deleted in the same turn: held weakly.
    QPointer<UploaderImpl> m_uploader;
    UploadDataSource *m_source;  // child; lives as long as the manager
    // Task id -> who started it, for the rows added with a starter in this run.
    QHash<QString, QString> m_starters;
    Options m_options;
    bool m_closed = false;
    RequestScope m_work;
};
