#pragma once

#include "halvo_data/internal/entity/remote_file.h"
#include <http/http_client.h>
#include <http/http_response.h>

#include <QCoroTask>
#include <QObject>
#include <QList>
#include <QString>

#include <memory>

class CancelToken;
class FileHttpClient;
class LoginState;

/**
 * The camera-recordings service on the control server ("/nas/review/..."): the cameras, a
 * camera's day folders, a folder's recordings 20 a page, posting recordings as copy jobs into the
 * NAS, and the copy tasks. Every call hands back the HttpResponse as the client gave it; none
 * retries or reinterprets a failure. Values go into the bodies as JSON values only. The
 * signed-in session owns one, made for its login state: its requests carry only that state's token
 * and server, and none go out once it has ended. Signed out, instance() answers a client of its
 * own, whose requests go out as the login state stands when they are made, which is no user.
 */
class RemoteHttpClient : public QObject
{
public:
    RemoteHttpClient();
    explicit RemoteHttpClient(LoginState *login);
    ~RemoteHttpClient() override;

    static constexpr int kPageSize = 20;
    static constexpr const char *kDevicesPath = "/nas/review/getDeviceList";
    static constexpr const char *kFoldersPath = "/nas/review/getCloudFolderList";
    static constexpr const char *kFilesPath = "/nas/review/getFileList";
    static constexpr const char *kAddTaskPath = "/nas/review/addTaskByUser";
    static constexpr const char *kTasksPath = "/nas/review/getTaskDetailList";

    // Whether a copy is on the NAS.
    enum class Existence { exists = 0, timeout = 1, offline = 2, missing = 3, failed = 4 };

    static RemoteHttpClient &instance();

    QCoro::Task<HttpResponse> fetchDevices(CancelToken *cancelToken);
    QCoro::Task<HttpResponse> fetchDirectories(QString deviceCode, CancelToken *cancelToken);
    QCoro::Task<HttpResponse> fetchRemoteFilesByPage(QString deviceCode, int pageNo, QString path,
                                                     CancelToken *cancelToken);
    QCoro::Task<HttpResponse> postRemoteTransferTasks(QString deviceName, QString deviceCode,
                                                      QList<std::shared_ptr<RemoteFile>> files,
                                                      CancelToken *cancelToken);
    QCoro::Task<HttpResponse> fetchRemoteTransferTasks(int pageNum, int pageSize, CancelToken *cancelToken);
    // Asks the same user's NAS; no request is made for an empty folder or name (missing).
    QCoro::Task<Existence> isNasFileExist(std::optional<QString> fileName, std::optional<QString> folder,
                                          CancelToken *cancelToken = nullptr);

    // The copy-job body, members in the service's order.
    static QByteArray transferTasksBody(const QString &deviceName, const QString &deviceCode,
                                        const QList<std::shared_ptr<RemoteFile>> &files);

private:
    HttpClient m_control = HttpClient::control();
    // Shared with the existence check, so an answer after this went touches nothing freed.
    std::shared_ptr<FileHttpClient> m_files;
};
