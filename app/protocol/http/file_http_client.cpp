/*
 * Fronts the NAS request objects: a call picks its object, hands over the arguments and returns
 * that object's task. Many operations first check their folder and file names here, and a bad one
 * is answered with a local error code, so no request leaves the device. Requests share one control
 * client, while downloads use a second one; a client made for a login state binds both to it.
 * Volume queries skip the request objects, post or get directly, and share one conversion from
 * answer to entity.
 */
#include "protocol/http/file_http_client.h"

#include "protocol/file_list_const/file_list_const.h"

#include <http/file/file_property.h>
#include <http/http_client.h>
#include <login/local/session_slot.h>

#include <QRegularExpression>

#include <algorithm>

namespace {
// Refused here before anything is sent: the client's own parameter error.
const QString kRefusedCode = QStringLiteral("-2");
// Used for refused folders as well as names, so the message does not tell which argument was at
// fault.
const QString kBadName = QStringLiteral("文件名格式非法，请重新输入");

// A name is one entry of its folder: no separator, no NUL, not "." or "..".
bool isSafeName(const QString &name)
{
    // ".." is refused only as the whole name: "a..b" and ".hidden" pass, "a/b" does not.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'));
}

// A folder path stays below the root: no NUL and no ".." step.
bool isSafeFolder(const QString &path)
{
    if (path.contains(QChar(u'\0')))
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Both slash kinds split the path, and ".." counts only as a complete step. "/a/../b" and
    // "a\..\b" are refused, while "/a..b" passes. Empty steps are accepted, so "/" and a trailing
    // slash are fine.
    return !path.split(separators).contains(QStringLiteral(".."));
}

bool areSafeFolders(std::initializer_list<QString> folders)
{
    return std::all_of(folders.begin(), folders.end(), isSafeFolder);
}

bool areSafeNames(std::initializer_list<QString> names)
{
    return std::all_of(names.begin(), names.end(), isSafeName);
}

// Builds the refusal in the same response type as a real answer, so callers handle it like any
// other failed request. As a coroutine it also gives the non-coroutine methods below a task to
// return.
template <typename Response>
QCoro::Task<Response> refused()
{
    co_return Response(kRefusedCode, kBadName);
}
}  // namespace

FileHttpClient::FileHttpClient(LoginState *login)
    : m_control(HttpClient::control().forLogin(login)), m_download(HttpClient::download().forLogin(login))
{
    // The list type is spelled out because the pointers have different derived types and a plain
    // braced list could not be deduced. A request object added to the class must be added here
    // too, or it will not send through the client bound to this login.
    for (FileBaseProto *proto : std::initializer_list<FileBaseProto *>{
             &m_createDir, &m_dirExist, &m_deleteDir, &m_renameDir, &m_dirStat, &m_fileExist, &m_deleteFile,
             &m_renameFile, &m_fileSizeMd5, &m_fileList, &m_fileFind, &m_fileListByType, &m_fileAuthList,
             &m_fileAuthUpdate, &m_openAI})
        proto->useClient(m_control);
}

FileHttpClient &FileHttpClient::get()
{
    // Looked up again on each call, so the answer follows the session. Call get() afresh rather
    // than keep the reference, since the session's client may not outlive the session.
    if (FileHttpClient *session = SessionSlot<FileHttpClient>::current())
        return *session;
    // Signed out: the requests go out as the login state stands, which signed out is no user.
    static FileHttpClient signedOut;
    return signedOut;
}

QCoro::Task<FileListResponse> FileHttpClient::getFileList(QString directory, int limit, qint64 offset,
                                                          CancelToken *token)
{
    return m_fileList.getFileList(std::move(directory), limit, offset, token);
}

void FileHttpClient::installSizeMd5Source()
{
    // The lambda captures nothing and takes its arguments by value, so they live in the
    // coroutine's own frame and stay valid after the caller's statement ends.
    FileProperty::setSizeMd5Source([](QString folder, QString name,
                                      QPointer<LoginState> login) -> QCoro::Task<std::optional<FileProperty::SizeMd5>> {
        // The QPointer turns null when the login state is destroyed; without this check the client
        // below would be built for no user.
        if (!login)
            co_return std::nullopt;
        // Asked with the token of the user the address is built for.
        FileHttpClient files(login.data());
        // The local client lives in the coroutine frame until the answer is in. A refused name and
        // an answer without data both come out as none below, so the reason is lost to the caller.
        const FileSizeMD5Response r = co_await files.getFileSizeMD5(folder, name);
        if (!r.data)
            co_return std::nullopt;
        co_return FileProperty::SizeMd5{r.data->size, r.data->md5};
    });
}

QCoro::Task<NasVoidResponse> FileHttpClient::createDir(QString directory, CancelToken *token)
{
    if (!areSafeFolders({directory}))
        return refused<NasVoidResponse>();
    return m_createDir.createDir(directory, token);
}

QCoro::Task<DirExistResponse> FileHttpClient::isDirExist(QString directory, CancelToken *token)
{
    if (!areSafeFolders({directory}))
        return refused<DirExistResponse>();
    return m_dirExist.isDirExist(directory, token);
}

QCoro::Task<NasVoidResponse> FileHttpClient::deleteDir(QString directory, CancelToken *token)
{
    if (!areSafeFolders({directory}))
        return refused<NasVoidResponse>();
    return m_deleteDir.deleteDir(directory, token);
}

QCoro::Task<NasVoidResponse> FileHttpClient::renameDir(QString directory, QString newDirectory, CancelToken *token)
{
    // The new directory is a folder path, not a bare name, so it gets the folder check and may
    // contain separators.
    if (!areSafeFolders({directory, newDirectory}))
        return refused<NasVoidResponse>();
    return m_renameDir.renameDir(directory, newDirectory, token);
}

QCoro::Task<DirStatResponse> FileHttpClient::getDirInfo(CancelToken *token)
{
    return m_dirStat.getDirInfo(token);
}

QCoro::Task<FileExistResponse> FileHttpClient::isFileExist(QString directory, QString filename, CancelToken *token)
{
    if (!(areSafeFolders({directory}) && areSafeNames({filename})))
        return refused<FileExistResponse>();
    return m_fileExist.isFileExist(directory, filename, token);
}

QCoro::Task<NasVoidResponse> FileHttpClient::deleteFile(QString directory, QString filename, CancelToken *token)
{
    if (!(areSafeFolders({directory}) && areSafeNames({filename})))
        return refused<NasVoidResponse>();
    return m_deleteFile.deleteFile(directory, filename, token);
}

QCoro::Task<NasVoidResponse> FileHttpClient::renameFile(QString directory, QString filename, QString newFilename,
                                                        CancelToken *token)
{
    // Both names must be single entries, so a rename stays within the given folder: a new name
    // like "sub/x.txt" is refused.
    if (!(areSafeFolders({directory}) && areSafeNames({filename, newFilename})))
        return refused<NasVoidResponse>();
    return m_renameFile.renameFile(directory, filename, newFilename, token);
}

QCoro::Task<FileSizeMD5Response> FileHttpClient::getFileSizeMD5(QString directory, QString filename, CancelToken *token)
{
    if (!(areSafeFolders({directory}) && areSafeNames({filename})))
        return refused<FileSizeMD5Response>();
    return m_fileSizeMd5.getFileSizeMD5(directory, filename, token);
}

QCoro::Task<FileFindResponse> FileHttpClient::findFileByKey(QString directory, QString key, CancelToken *token,
                                                            bool homeshare)
{
    if (!areSafeFolders({directory}))
        return refused<FileFindResponse>();
    return m_fileFind.findFile(directory, key, token, homeshare);
}

QCoro::Task<FileFindResponse> FileHttpClient::findFileByType(int pageNum, CancelToken *token)
{
    return m_fileListByType.findFilesByType(pageNum, token);
}

QCoro::Task<FileAuthListResponse> FileHttpClient::fileAuthList(QString directory, CancelToken *token)
{
    if (!areSafeFolders({directory}))
        return refused<FileAuthListResponse>();
    return m_fileAuthList.getFileAuthList(directory, token);
}

QCoro::Task<NasVoidResponse> FileHttpClient::updateFileAuth(QString directory, QString updateUser, QString mask,
                                                            CancelToken *token)
{
    if (!areSafeFolders({directory}))
        return refused<NasVoidResponse>();
    return m_fileAuthUpdate.updateFileAuth(directory, updateUser, mask, token);
}

QCoro::Task<OpenAIResponse> FileHttpClient::initSmartAlbum(CancelToken *token)
{
    return m_openAI.initAlbum(token);
}

NasFileListResponse FileHttpClient::composeFromListing(const FileListResponse &listing)
{
    // A failed listing passes on its code and message with no file list at all.
    if (!listing.success())
        return NasFileListResponse(listing.errorCode, listing.errorMsg);
    // Stays empty when a successful answer carries no data, so callers can tell that from a folder
    // with zero entries.
    std::optional<QList<NasFile>> files;
    if (listing.data)
        files = listing.data->entries;  // shared, not copied
    return NasFileListResponse(listing.errorCode, listing.errorMsg, std::move(files));
}

QCoro::Task<NasFileListResponse> FileHttpClient::composeFileList(QString directory, int limit, qint64 offset,
                                                                 CancelToken *token)
{
    // The refusal is built directly because this method is itself a coroutine and must co_return a
    // response, not a task.
    if (!isSafeFolder(directory))
        co_return NasFileListResponse(kRefusedCode, kBadName);
    // The request and the conversion are separate steps, so a caller that needs the listing's
    // paging data can call getFileList() and then composeFromListing() itself.
    FileListResponse listing = co_await m_fileList.getFileList(directory, limit, offset, token);
    co_return composeFromListing(std::move(listing));
}

// Shared by both volume queries. The checks run from the outside in: request outcome, then data
// present, then member types.
std::optional<VolumeInfoEntity> FileHttpClient::volumeFrom(const HttpResponse &response)
{
    if (!response.isSuccess())
        return std::nullopt;
    const std::optional<QVariantMap> map = response.dataMap();
    // Missing and empty data both count as no volume and are not logged here; without the empty
    // test a record without members would go on to be parsed.
    if (!map || map->isEmpty())
        return std::nullopt;
    QString error;
    std::optional<VolumeInfoEntity> volume = VolumeInfoEntity::fromJson(*map, &error);
    // Only a member of the wrong type reaches this line, and the log keeps the reader's fault text
    // because the caller just sees none.
    if (!volume)
        filePrint(QStringLiteral("Parse volume info fail"), error);
    return volume;
}

QCoro::Task<std::optional<VolumeInfoEntity>> FileHttpClient::getVolumeInfo(CancelToken *token)
{
    const HttpResponse response = co_await m_control.post(QStringLiteral("nas/volume/info"), QVariant(), token);
    co_return volumeFrom(response);
}

QCoro::Task<std::optional<VolumeInfoEntity>> FileHttpClient::getSubVolumeInfo(QString mobile, CancelToken *token)
{
    // The number travels as a query parameter of a GET, unlike getVolumeInfo(), which posts
    // without a body.
    QVariantMap query;
    query.insert(QStringLiteral("mobile"), mobile);
    const HttpResponse response = co_await m_control.get(QStringLiteral("/nas/account/getSubCapacity"), query, token);
    co_return volumeFrom(response);
}

QCoro::Task<HttpResponse> FileHttpClient::downloadFile(QString url, QString savePath, CancelToken *token,
                                                       std::optional<int> receiveTimeoutMs,
                                                       std::optional<qint64> expectedBytes)
{
    // Goes through the download client, not the control client used above. Both timeout and
    // expected size are optional and are handed on as given, absent ones included.
    return m_download.download(url, savePath, token, receiveTimeoutMs, expectedBytes);
}
