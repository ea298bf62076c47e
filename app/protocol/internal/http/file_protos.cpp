/*
 * Turns each folder or file operation into one awaited request and a typed response. The sending
 * methods build a request record, pair it with a NasURL constant and hand both to exec(), which
 * uses the object's own client. Operations that report just an outcome end in parseAlways; those
 * with a result end in parseOnSuccess, whose decoder runs only on a "0" answer. A decoder may
 * yield data, an error text that becomes "-10", or neither, which leaves a success without data.
 */
#include "protocol/internal/http/file_protos.h"

#include "protocol/file_list_const/file_list_const.h"
#include "protocol/internal/http/nas_decoded.h"

#include <QJsonObject>

namespace {
// Tests the stored type first, because toBool() also converts numbers and text: 1 or "true" would
// pass as true. Here both end as "-10".
NasDecoded<bool> decodeBool(const QVariant &data)
{
    if (data.typeId() != QMetaType::Bool)
        return {std::nullopt, QStringLiteral("type error: data is not a boolean")};
    return {data.toBool(), {}};
}
}  // namespace

// The folder is taken by value because the coroutine can be suspended after the caller's string is
// gone. The request temporary lives until the awaiting expression ends, so exec's reference to it
// stays valid meanwhile.
QCoro::Task<NasVoidResponse> CreateDirProto::createDir(QString directory, CancelToken *token)
{
    co_return parseAlways(
        co_await exec(NasURL::createDir, CreateDirRequest(directory), std::nullopt, kDefaultReceiveTimeoutMs, token));
}

QCoro::Task<DirExistResponse> DirExistProto::isDirExist(QString directory, CancelToken *token)
{
    const CommonNasResponse envelope =
        co_await exec(NasURL::dirExist, DirExistRequest(directory), std::nullopt, kDefaultReceiveTimeoutMs, token);
    co_return parseOnSuccess<bool>(envelope, decodeBool);
}

QCoro::Task<NasVoidResponse> DeleteDirProto::deleteDir(QString directory, CancelToken *token)
{
    co_return parseAlways(
        co_await exec(NasURL::deleteDir, DeleteDirRequest(directory), std::nullopt, kDefaultReceiveTimeoutMs, token));
}

QCoro::Task<NasVoidResponse> RenameDirProto::renameDir(QString directory, QString newDirectory, CancelToken *token)
{
    co_return parseAlways(co_await exec(NasURL::renameDir, RenameDirRequest(directory, newDirectory), std::nullopt,
                                        kDefaultReceiveTimeoutMs, token));
}

// Works on any envelope without sending, and reads just the first element of the list.
DirStatResponse DirStatProto::parse(const CommonNasResponse &envelope)
{
    DirStatResponse response = parseOnSuccess<NasFile>(envelope, [](const QVariant &data) -> NasDecoded<NasFile> {
        const QVariantList list = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
        // An empty list or a first element that is no map is not an error: the response keeps "0"
        // without data, so callers must test data too.
        if (list.isEmpty() || list.first().typeId() != QMetaType::QVariantMap)
            return {};
        QString error;
        const std::optional<RawDir> raw = RawDir::fromJson(list.first().toMap(), &error);
        if (!raw)
            return {std::nullopt, error};
        return {NasFile::fromRaw(*raw), {}};
    });
    // Skipped for failures and for a success without an entry. The path is forced to the
    // constant's folder, but a decoded name is kept and only a missing one filled in.
    if (response.data) {
        // The smart album lies directly under the root, whatever form the NAS reports it in.
        if (response.data->path != extractFilepath(kSmartAlbumDir))
            response.data->path = extractFilepath(kSmartAlbumDir);
        if (!response.data->name)
            response.data->name = extractFilename(kSmartAlbumDir);
    }
    return response;
}

QCoro::Task<DirStatResponse> DirStatProto::getDirInfo(CancelToken *token)
{
    const CommonNasResponse envelope =
        co_await exec(NasURL::dirStat, CommonDirRequest(kSmartAlbumDir), std::nullopt, kDefaultReceiveTimeoutMs, token);
    co_return parse(envelope);
}

QCoro::Task<FileExistResponse> FileExistProto::isFileExist(QString directory, QString filename, CancelToken *token)
{
    const CommonNasResponse envelope = co_await exec(NasURL::fileExist, FileExistRequest(directory, filename),
                                                     std::nullopt, kDefaultReceiveTimeoutMs, token);
    co_return parseOnSuccess<bool>(envelope, decodeBool);
}

QCoro::Task<NasVoidResponse> DeleteFileProto::deleteFile(QString directory, QString filename, CancelToken *token)
{
    co_return parseAlways(co_await exec(NasURL::deleteFile, DeleteFileRequest(directory, filename), std::nullopt,
                                        kDefaultReceiveTimeoutMs, token));
}

QCoro::Task<NasVoidResponse> RenameFileProto::renameFile(QString directory, QString filename, QString newFilename,
                                                         CancelToken *token)
{
    co_return parseAlways(co_await exec(NasURL::renameFile, RenameFileRequest(directory, filename, newFilename),
                                        std::nullopt, kDefaultReceiveTimeoutMs, token));
}

QCoro::Task<FileSizeMD5Response> FileSizeMD5Proto::getFileSizeMD5(QString directory, QString filename,
                                                                  CancelToken *token)
{
    // Waits up to 30 seconds for the answer, where the other requests here use the 10 second
    // default.
    const CommonNasResponse envelope = co_await exec(NasURL::fileSizeMD5, FileSizeMD5Request(directory, filename),
                                                     std::nullopt, kReceiveTimeoutMs, token);
    co_return parseOnSuccess<FileSizeMD5Data>(envelope, [](const QVariant &data) -> NasDecoded<FileSizeMD5Data> {
        // Data that is no map leaves a success without data, while a map refused with an error
        // text becomes "-10".
        if (data.typeId() != QMetaType::QVariantMap)
            return {};
        QString error;
        const auto decoded = FileSizeMD5Data::fromJson(data.toMap(), &error);
        return decoded ? NasDecoded<FileSizeMD5Data>{decoded, {}} : NasDecoded<FileSizeMD5Data>{std::nullopt, error};
    });
}
