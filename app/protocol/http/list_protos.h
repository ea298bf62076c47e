/*
 * Declares the classes for listing, finding and sharing rights, and for the album request, each a
 * thin layer over FileBaseProto, which sends the request. Their methods are coroutines that
 * resolve to a NasResponse of the matching type, so a caller awaits one and then checks its
 * outcome before using the data. Where parse is public and static, an envelope can be decoded
 * without sending anything.
 */
#pragma once

#include "protocol/entity/file_result.h"
#include "protocol/entity/nas_album.h"
#include "protocol/entity/nas_file.h"
#include "protocol/internal/http/file_base_proto.h"

#include <QCoroTask>
#include <QList>

// The requests that answer lists or records. FileHttpClient holds one of each and gives it its client.

using FileListResponse = NasResponse<NasListingPage>;
using FileFindResponse = NasResponse<QList<FileResult>>;
using FileAuthListResponse = NasResponse<FileAuth>;
using OpenAIResponse = NasResponse<QList<NasAlbum>>;

class FileListProto : public FileBaseProto
{
public:
    QCoro::Task<FileListResponse> getFileList(QString directory, int limit, qint64 offset, CancelToken *token);
    // Fails on the first unreadable row, so a page is never partly filled.
    static FileListResponse parse(const CommonNasResponse &envelope);
};

class FileFindProto : public FileBaseProto
{
public:
    // With `homeshare`, the folder is sent relative to the shared space.
    QCoro::Task<FileFindResponse> findFile(QString directory, QString key, CancelToken *token, bool homeshare);
    // "/homeshare" -> "/", "/homeshare/a" -> "/a"; other folders unchanged.
    static QString relativeToHomeshare(const QString &directory);
    // Also decodes the answers of FileListByTypeProto, so a change here affects both requests.
    static FileFindResponse parse(const CommonNasResponse &envelope);
};

class FileListByTypeProto : public FileBaseProto
{
public:
    QCoro::Task<FileFindResponse> findFilesByType(int pageNum, CancelToken *token);
};

class FileAuthListProto : public FileBaseProto
{
public:
    QCoro::Task<FileAuthListResponse> getFileAuthList(QString directory, CancelToken *token = nullptr);
};

class FileAuthUpdateProto : public FileBaseProto
{
public:
    // Resolves to an outcome without data; success is read from its error code.
    QCoro::Task<NasVoidResponse> updateFileAuth(QString directory, QString updateUser, QString mask,
                                                CancelToken *token = nullptr);
};

class OpenAIProto : public FileBaseProto
{
public:
    QCoro::Task<OpenAIResponse> initAlbum(CancelToken *token = nullptr);
    static OpenAIResponse parse(const CommonNasResponse &envelope);
};
