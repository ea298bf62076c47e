#pragma once

#include "protocol/entity/file_result.h"
#include "protocol/entity/nas_file.h"
#include "protocol/internal/http/file_base_proto.h"

#include <QCoroTask>

// The requests on one folder or one file. FileHttpClient holds one of each and gives it its client.

using DirExistResponse = NasResponse<bool>;
using FileExistResponse = NasResponse<bool>;
using DirStatResponse = NasResponse<NasFile>;
using FileSizeMD5Response = NasResponse<FileSizeMD5Data>;

class CreateDirProto : public FileBaseProto
{
public:
    QCoro::Task<NasVoidResponse> createDir(QString directory, CancelToken *token = nullptr);
};

class DirExistProto : public FileBaseProto
{
public:
    // A "0" answer whose data is not a boolean comes back as "-10".
    QCoro::Task<DirExistResponse> isDirExist(QString directory, CancelToken *token = nullptr);
};

class DeleteDirProto : public FileBaseProto
{
public:
    QCoro::Task<NasVoidResponse> deleteDir(QString directory, CancelToken *token = nullptr);
};

class RenameDirProto : public FileBaseProto
{
public:
    // Full old and new path; also moves a folder or a file to another folder.
    QCoro::Task<NasVoidResponse> renameDir(QString directory, QString newDirectory, CancelToken *token = nullptr);
};

class DirStatProto : public FileBaseProto
{
public:
    // The entry of the smart-album folder, shown as a folder of the root.
    QCoro::Task<DirStatResponse> getDirInfo(CancelToken *token = nullptr);
    static DirStatResponse parse(const CommonNasResponse &envelope);
};

class FileExistProto : public FileBaseProto
{
public:
    QCoro::Task<FileExistResponse> isFileExist(QString directory, QString filename, CancelToken *token = nullptr);
};

class DeleteFileProto : public FileBaseProto
{
public:
    QCoro::Task<NasVoidResponse> deleteFile(QString directory, QString filename, CancelToken *token = nullptr);
};

class RenameFileProto : public FileBaseProto
{
public:
    QCoro::Task<NasVoidResponse> renameFile(QString directory, QString filename, QString newFilename,
                                            CancelToken *token = nullptr);
};

class FileSizeMD5Proto : public FileBaseProto
{
public:
    static constexpr int kReceiveTimeoutMs = 30000;
    QCoro::Task<FileSizeMD5Response> getFileSizeMD5(QString directory, QString filename, CancelToken *token = nullptr);
};
