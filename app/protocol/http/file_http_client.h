#pragma once

#include "protocol/entity/volume_info_entity.h"
#include "protocol/http/list_protos.h"
#include "protocol/internal/http/file_protos.h"

#include <http/http_client.h>
#include <http/http_response.h>

#include <QCoroTask>
#include <QList>

#include <optional>

class CancelToken;
class LoginState;

using NasFileListResponse = NasResponse<QList<NasFile>>;

/**
 * The one entry through which the module performs NAS file operations and reads the volume. It
 * holds one of each NAS request object and keeps no user state: any caller may make its own.
 * `get()` is the signed-in session's; with no session it answers one for the signed-out app.
 * A client made for a login state (the session's) sends every request with that state's token and
 * server only, and none once it has ended; one made without sends as the login state stands.
 * Every failure comes back in the answer's codes (or as no volume); nothing is shown or thrown here.
 */
class FileHttpClient
{
public:
    FileHttpClient() = default;
    explicit FileHttpClient(LoginState *login);
    FileHttpClient(const FileHttpClient &) = delete;
    FileHttpClient &operator=(const FileHttpClient &) = delete;
    static FileHttpClient &get();
    // The login state its requests carry: the one it was made for (null once gone), else the current one.
    LoginState *login() const { return m_control.login(); }
    // Lets the file property helpers ask the NAS for a file's size and MD5; the module's start-up
    // calls it before any address is built.
    static void installSizeMd5Source();

    QCoro::Task<NasVoidResponse> createDir(QString directory, CancelToken *token = nullptr);
    QCoro::Task<DirExistResponse> isDirExist(QString directory, CancelToken *token = nullptr);
    QCoro::Task<NasVoidResponse> deleteDir(QString directory, CancelToken *token = nullptr);
    QCoro::Task<NasVoidResponse> renameDir(QString directory, QString newDirectory, CancelToken *token = nullptr);
    QCoro::Task<DirStatResponse> getDirInfo(CancelToken *token = nullptr);
    QCoro::Task<FileExistResponse> isFileExist(QString directory, QString filename, CancelToken *token = nullptr);
    QCoro::Task<NasVoidResponse> deleteFile(QString directory, QString filename, CancelToken *token = nullptr);
    QCoro::Task<NasVoidResponse> renameFile(QString directory, QString filename, QString newFilename,
                                            CancelToken *token = nullptr);
    QCoro::Task<FileSizeMD5Response> getFileSizeMD5(QString directory, QString filename, CancelToken *token = nullptr);
    QCoro::Task<FileFindResponse> findFileByKey(QString directory, QString key, CancelToken *token, bool homeshare);
    QCoro::Task<FileFindResponse> findFileByType(int pageNum, CancelToken *token);
    QCoro::Task<FileAuthListResponse> fileAuthList(QString directory, CancelToken *token = nullptr);
    QCoro::Task<NasVoidResponse> updateFileAuth(QString directory, QString updateUser, QString mask,
                                                CancelToken *token = nullptr);
    QCoro::Task<OpenAIResponse> initSmartAlbum(CancelToken *token = nullptr);

    // One page of a folder with its row count and offsets for paging (the first half of composeFileList).
    QCoro::Task<FileListResponse> getFileList(QString directory, int limit, qint64 offset, CancelToken *token);
    // One page of a folder as NAS entries, "." and ".." and unfinished uploads left out.
    QCoro::Task<NasFileListResponse> composeFileList(QString directory, int limit, qint64 offset,
                                                     CancelToken *token = nullptr);
    // The listing answer's entries with its outcome (the second half of composeFileList).
    static NasFileListResponse composeFromListing(const FileListResponse &listing);

    // None for every failure, a refusal, empty data or a member of the wrong type.
    QCoro::Task<std::optional<VolumeInfoEntity>> getVolumeInfo(CancelToken *token = nullptr);
    QCoro::Task<std::optional<VolumeInfoEntity>> getSubVolumeInfo(QString mobile, CancelToken *token = nullptr);
    static std::optional<VolumeInfoEntity> volumeFrom(const HttpResponse &response);

    // `expectedBytes`: the file's size as listed; the download writes no more than that.
    QCoro::Task<HttpResponse> downloadFile(QString url, QString savePath, CancelToken *token,
                                           std::optional<int> receiveTimeoutMs = std::nullopt,
                                           std::optional<qint64> expectedBytes = std::nullopt);

private:
    HttpClient m_control = HttpClient::control();
    HttpClient m_download = HttpClient::download();
    CreateDirProto m_createDir;
    DirExistProto m_dirExist;
    DeleteDirProto m_deleteDir;
    RenameDirProto m_renameDir;
    DirStatProto m_dirStat;
    FileExistProto m_fileExist;
    DeleteFileProto m_deleteFile;
    RenameFileProto m_renameFile;
    FileSizeMD5Proto m_fileSizeMd5;
    FileListProto m_fileList;
    FileFindProto m_fileFind;
    FileListByTypeProto m_fileListByType;
    FileAuthListProto m_fileAuthList;
    FileAuthUpdateProto m_fileAuthUpdate;
    OpenAIProto m_openAI;
};
