/*
 * Gathers the NAS file and volume requests behind one client. Many methods pass the task of a
 * request object straight through, while the listing and volume methods also turn the raw answer
 * into the app's own types. composeFileList() awaits the raw rows and leaves filtering to
 * composeFromListing(); the two volume requests share volumeFrom(). The first get() also gives
 * FileProperty its source for size and MD5.
 */
#include "module/filelist/http/file_http_client.h"

#include "module/filelist/file_list_const/file_list_const.h"

#include "common/file/file_property.h"
#include "common/http/http_client.h"

namespace {
// Matched case-sensitively at the end of the name: "a.zip.crash" matches, "a.crash.zip" does not.
const QString kCrashSuffix = QStringLiteral(".crash");
}

FileHttpClient &FileHttpClient::get()
{
    // The initialiser runs once, so the source is installed before any caller receives the client.
    // The object is not deleted, so it stays usable while other statics are destroyed at exit.
    static FileHttpClient *s_instance = [] {
        installSizeMd5Source();
        return new FileHttpClient();
    }();
    return *s_instance;
}

void FileHttpClient::installSizeMd5Source()
{
    // The lambda captures nothing and takes its arguments by value, so folder and name live in the
    // coroutine frame while the request is pending.
    FileProperty::setSizeMd5Source(
        [](QString folder, QString name) -> QCoro::Task<std::optional<FileProperty::SizeMd5>> {
            const FileSizeMD5Response r = co_await FileSizeMD5Proto::instance().getFileSizeMD5(folder, name);
            // An answer without data becomes none, so no size or hash is made up for it.
            if (!r.data)
                co_return std::nullopt;
            co_return FileProperty::SizeMd5{r.data->size, r.data->md5};
        });
}

QCoro::Task<NasVoidResponse> FileHttpClient::createDir(QString directory)
{
    // Returns the request's own task without awaiting it, so the response reaches the caller
    // unaltered. The other plain forwards below work the same way.
    return CreateDirProto::instance().createDir(directory);
}

QCoro::Task<DirExistResponse> FileHttpClient::isDirExist(QString directory)
{
    return DirExistProto::instance().isDirExist(directory);
}

QCoro::Task<NasVoidResponse> FileHttpClient::deleteDir(QString directory)
{
    return DeleteDirProto::instance().deleteDir(directory);
}

QCoro::Task<NasVoidResponse> FileHttpClient::renameDir(QString directory, QString newDirectory)
{
    return RenameDirProto::instance().renameDir(directory, newDirectory);
}

QCoro::Task<DirStatResponse> FileHttpClient::getDirInfo()
{
    return DirStatProto::instance().getDirInfo();
}

QCoro::Task<FileExistResponse> FileHttpClient::isFileExist(QString directory, QString filename)
{
    return FileExistProto::instance().isFileExist(directory, filename);
}

QCoro::Task<NasVoidResponse> FileHttpClient::deleteFile(QString directory, QString filename)
{
    return DeleteFileProto::instance().deleteFile(directory, filename);
}

QCoro::Task<NasVoidResponse> FileHttpClient::renameFile(QString directory, QString filename, QString newFilename)
{
    return RenameFileProto::instance().renameFile(directory, filename, newFilename);
}

QCoro::Task<FileSizeMD5Response> FileHttpClient::getFileSizeMD5(QString directory, QString filename)
{
    return FileSizeMD5Proto::instance().getFileSizeMD5(directory, filename);
}

QCoro::Task<FileFindResponse> FileHttpClient::findFileByKey(QString directory, QString key, CancelToken *token,
                                                            bool homeshare)
{
    return FileFindProto::instance().findFile(directory, key, token, homeshare);
}

QCoro::Task<FileFindResponse> FileHttpClient::findFileByType(int pageNum, CancelToken *token)
{
    return FileListByTypeProto::instance().findFilesByType(pageNum, token);
}

QCoro::Task<FileAuthListResponse> FileHttpClient::fileAuthList(QString directory)
{
    return FileAuthListProto::instance().getFileAuthList(directory);
}

QCoro::Task<NasVoidResponse> FileHttpClient::updateFileAuth(QString directory, QString updateUser, QString mask)
{
    return FileAuthUpdateProto::instance().updateFileAuth(directory, updateUser, mask);
}

QCoro::Task<OpenAIResponse> FileHttpClient::initSmartAlbum()
{
    return OpenAIProto::instance().initAlbum();
}

// Turns raw rows into files without any network access. For the rows ".", "..", "a.txt" and a REG
// row "b.crash" the result holds a.txt alone. Filtering comes after the server has applied the
// limit, so 100 raw rows with both dot entries give at most 98 files: the number of files is not
// the number of rows received.
NasFileListResponse FileHttpClient::composeFromListing(const FileListResponse &listing)
{
    // A failed listing passes on its code and message, and its rows are not looked at.
    if (!listing.success())
        return NasFileListResponse(listing.errorCode, listing.errorMsg);
    std::optional<QList<NasFile>> files;
    if (listing.data) {
        // Set even when there are no rows, so an empty folder gives an empty list, while an answer
        // without data leaves files unset.
        files.emplace();
        // The raw row count is an upper bound, as the loop only drops rows.
        files->reserve(listing.data->size());
        for (const RawDir &raw : *listing.data) {
            // An unset filename equals neither text, so a row without a name is not skipped here;
            // the suffix check below tests for a name before reading it.
            if (raw.filename == QStringLiteral(".") || raw.filename == QStringLiteral(".."))
                continue;
            // An unfinished upload is never listed; a folder of such a name is.
            if (raw.type == QStringLiteral("REG") && raw.filename && raw.filename->endsWith(kCrashSuffix))
                continue;
            files->append(NasFile::fromRaw(raw));
        }
    }
    return NasFileListResponse(listing.errorCode, listing.errorMsg, std::move(files));
}

QCoro::Task<NasFileListResponse> FileHttpClient::composeFileList(QString directory, int limit, qint64 offset,
                                                                 CancelToken *token)
{
    // The only point where this method suspends; the conversion afterwards runs in one go on the
    // finished listing.
    const FileListResponse listing = co_await FileListProto::instance().getFileList(directory, limit, offset, token);
    co_return composeFromListing(listing);
}

// An unsuccessful response, a missing or empty map and a parse error all give none, so the caller
// cannot tell them apart. Only the parse error is logged.
std::optional<VolumeInfoEntity> FileHttpClient::volumeFrom(const HttpResponse &response)
{
    if (!response.isSuccess())
        return std::nullopt;
    const std::optional<QVariantMap> map = response.dataMap();
    // Stops an empty map before fromJson(), so it is not logged as a parse failure.
    if (!map || map->isEmpty())
        return std::nullopt;
    QString error;
    std::optional<VolumeInfoEntity> volume = VolumeInfoEntity::fromJson(*map, &error);
    if (!volume)
        filePrint(QStringLiteral("Parse volume info fail"), error);
    return volume;
}

QCoro::Task<std::optional<VolumeInfoEntity>> FileHttpClient::getVolumeInfo()
{
    const HttpResponse response = co_await HttpClient::control().post(QStringLiteral("nas/volume/info"));
    co_return volumeFrom(response);
}

QCoro::Task<std::optional<VolumeInfoEntity>> FileHttpClient::getSubVolumeInfo(QString mobile)
{
    // The number selects the sub-account. The answer goes through volumeFrom() as well, so it must
    // have the same shape as the one for the main volume.
    QVariantMap query;
    query.insert(QStringLiteral("mobile"), mobile);
    const HttpResponse response =
        co_await HttpClient::control().get(QStringLiteral("/nas/account/getSubCapacity"), query);
    co_return volumeFrom(response);
}

QCoro::Task<HttpResponse> FileHttpClient::downloadFile(QString url, QString savePath, CancelToken *token)
{
    // Goes through the download client, not the control client used for the volume requests. The
    // token is passed on as a raw pointer and is not owned or freed here.
    return HttpClient::download().download(url, savePath, token);
}
