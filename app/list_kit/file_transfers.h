#pragma once

#include <http/request_scope.h>
#include <platform/platform_file.h>
#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

/**
 * Moving files between the phone and the NAS as the pages ask for it: download, upload, opening a
 * NAS file on the phone, the question whether mobile data may be used, and hearing finished
 * uploads to reload what a page shows.
 */

/**
 * The question whether a large transfer may use mobile data, as the delegates need it. The app's
 * network-state model answers it (it may answer at once with a choice stored earlier); until one
 * is installed nobody can say yes, so large transfers on mobile data are not started.
 */
class MobileDataQuestion
{
public:
    // What the question names.
    enum class Kind { download, upload, saveLocal };
    // The user's choice; none when the question was closed without one.
    enum class Answer { resumeOnce, denied, resumeAlways };
    using Ask = std::function<QCoro::Task<std::optional<Answer>>(Kind)>;

    static void install(Ask ask);
    // True only for an answer other than denied.
    static QCoro::Task<bool> mayUseMobileData(Kind kind);
};

class DownloadManager;
class Session;

/**
 * The one place pages hand NAS files to the download manager. It checks the network, asks before
 * a large file goes over mobile data, and condenses the manager's answers into one code:
 * 0 submitted (a batch: at least one file accepted), 1 refused because the network dropped (a
 * batch: every file so), 2 no connection, 4 a batch with no file accepted, 9 parameters invalid,
 * 10 permission refused, 11 MD5 not obtained, 12 file invalid, 13 database error, 14 other refusal,
 * 16 / 17 the user declined mobile data for the private folder / the photo album.
 * One per signed-in session, over that session's download manager; a submission whose session
 * ended meanwhile (the user logged out during the mobile-data question) answers 14, and so does a
 * hand-over signed out, where the checks before it still answer.
 */
class FileDownloadDelegate
{
public:
    explicit FileDownloadDelegate(Session &session);

    // The current session's delegate; signed out, one with no download manager.
    static FileDownloadDelegate &instance();

    QCoro::Task<int> submitTask(NasFile file, bool toAlbum);
    QCoro::Task<int> submitTasks(QList<NasFile> files, bool toAlbum);
    // To the private folder, each file marked for the AI-album upload once it is downloaded.
    QCoro::Task<int> submitTasksAndUploadAi(QList<NasFile> files);

private:
    FileDownloadDelegate() = default;

    QPointer<DownloadManager> m_manager;
};

class FileBaseVModel;
class UploadManager;

// How handing picked files to the upload manager ended.
enum class UploadSubmitResult {
    queued,
    offline,
    tooMany,             // more than FileUploadDelegate::kMaxFiles files
    noSpace,             // more bytes than the NAS volume has free (unknown free space never blocks)
    mobileDataDeclined,  // the user declined a large file over mobile data
    sessionEnded,        // the session ended before the hand-over (or there is none)
};

/**
 * Hands local files the user picked to the upload manager after the checks a page needs.
 * The first failing check decides and nothing is handed over then. Whether the manager takes each
 * file shows in the upload list, not here. One per signed-in session, over that session's upload
 * manager: the hand-over it started ends with the session.
 */
class FileUploadDelegate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 500;

    explicit FileUploadDelegate(Session &session);

    // The current session's delegate (signed out, one with no upload manager), now reading the
    // free space through this view model.
    static FileUploadDelegate &instance(FileBaseVModel *vmodel);

    // starter: who started the uploads (see UploadFileInfo::starter); empty for no one.
    QCoro::Task<UploadSubmitResult> submitTasks(QList<platform::PlatformFile> files, QString targetDir,
                                                QString starter = {});

private:
    FileUploadDelegate() = default;

    QPointer<UploadManager> m_manager;
    QPointer<FileBaseVModel> m_vmodel;
    RequestScope m_work;
};

// The outcome of opening a local file; message is what the user is shown.
struct FileOpenResult
{
    int code = 0;
    QString message;

    static FileOpenResult opened() { return {0, QStringLiteral("文件打开成功")}; }
    static FileOpenResult notExist() { return {1000, QStringLiteral("本地文件不存在")}; }
    static FileOpenResult noPermission() { return {1001, QStringLiteral("文件读取权限未授予")}; }
    static FileOpenResult unsupported() { return {1002, QStringLiteral("暂不支持该类文件的预览哦")}; }
    static FileOpenResult emptyName() { return {1003, QStringLiteral("文件名不能为空")}; }
};

/**
 * Opens a file that lies on the phone (a finished download, the local side of an upload) in the
 * viewer of its type. Every failure is both answered and shown as a toast; a video goes to the
 * host app to play and answers nothing.
 */
class FileOpenDelegate
{
public:
    static FileOpenDelegate &instance();

    QCoro::Task<std::optional<FileOpenResult>> openLocalFile(QString fileName, QString filePath);

private:
    FileOpenDelegate() = default;
};

class FileListVModel;
class UploadCallbackImpl;
template <typename T>
class ListenableFlowController;

// One finished upload as the pages hear of it.
struct UploadFinishNotification
{
    QString taskId;
    QString filePath;
    std::optional<QString> remoteDir;

    QString toString() const
    {
        return QStringLiteral("UploadNotification(taskId: ") + taskId + QStringLiteral(", filePath: ") + filePath +
               QStringLiteral(", remoteDir: ") + remoteDir.value_or(QStringLiteral("null")) + QLatin1Char(')');
    }
};

/**
 * Hears finished uploads of one session's upload list between start() and cancel() (none without
 * a list, or once that session has ended) and passes them through
 * a 30-second throttle to its handler: the first at once, then at most the last one of each quiet
 * interval. The filter drops what the owner does not care about.
 */
class UploadFlowControllerWrap
{
public:
    using Filter = std::function<bool(const UploadFinishNotification &)>;
    // Must not suspend while it still needs its captures.
    using Handler = std::function<QCoro::Task<bool>(UploadFinishNotification)>;

    static constexpr std::chrono::seconds kInterval{30};

    // uploads: the upload manager of the session the owner was made for.
    UploadFlowControllerWrap(UploadManager *uploads, Filter filter, Handler handler);
    ~UploadFlowControllerWrap();

    void start();
    void cancel();

    ListenableFlowController<UploadFinishNotification> &flowController();

private:
    void unregister();

    QPointer<UploadManager> m_uploads;
    std::unique_ptr<ListenableFlowController<UploadFinishNotification>> m_flowController;
    Handler m_handler;
    std::unique_ptr<UploadCallbackImpl> m_listener;
};

/**
 * Reloads the folder a page shows when an upload into it finishes: 200 ms after the first one,
 * then at most once per 30 seconds for the last one held. The host says which uploads belong to it
 * and how it reloads; it hears only the uploads of the session whose upload manager it is given.
 */
class FileUploadListenMixin
{
public:
    struct Host
    {
        std::function<bool(const UploadFinishNotification &)> isMatch;
        std::function<void()> doRefresh;
    };

    FileUploadListenMixin(UploadManager *uploads, Host host);
    // The folder list's host: uploads into the folder on screen, reloaded as a refresh.
    static Host hostOf(FileListVModel *vmodel);
    ~FileUploadListenMixin();

    void listenUpload();
    void cancelListenUpload();

    // Test seams: the throttle's timer and the pause before a reload (200 ms).
    UploadFlowControllerWrap *wrap() const { return m_wrap.get(); }
    void setRefreshDelayMs(int ms) { m_refreshDelayMs = ms; }

private:
    QPointer<UploadManager> m_uploads;
    Host m_host;
    std::unique_ptr<UploadFlowControllerWrap> m_wrap;
    int m_refreshDelayMs = 200;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
