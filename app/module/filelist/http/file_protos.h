#pragma once

#include "module/filelist/entity/file_result.h"
#include "module/filelist/entity/nas_file.h"
#include "module/filelist/http/file_base_proto.h"

#include <QCoroTask>

// The requests on one folder or one file. Each class is a process-wide instance without state.

using DirExistResponse = NasResponse<bool>;
using FileExistResponse = NasResponse<bool>;
using DirStatResponse = NasResponse<NasFile>;
using FileSizeMD5Response = NasResponse<FileSizeMD5Data>;

class CreateDirProto : public FileBaseProto
{
public:
    static CreateDirProto &instance();
    QCoro::Task<NasVoidResponse> createDir(QString directory);
};

class DirExistProto : public FileBaseProto
{
public:
    static DirExistProto &instance();
    // A "0" answer whose data is not a boolean comes back as "-10".
    QCoro::Task<DirExistResponse> isDirExist(QString directory, CancelToken *token = nullptr);
};

class DeleteDirProto : public FileBaseProto
{
public:
    static DeleteDirProto &instance();
    QCoro::Task<NasVoidResponse> deleteDir(QString directory);
};

class RenameDirProto : public FileBaseProto
{
public:
    static RenameDirProto &instance();
    // Full old and new path; also moves a folder or a file to another folder.
    QCoro::Task<NasVoidResponse> renameDir(QString directory, QString newDirectory);
};

class DirStatProto : public FileBaseProto
{
public:
    static DirStatProto &instance();
    // The entry of the smart-album folder, shown as a folder of the root.
    QCoro::Task<DirStatResponse> getDirInfo();
    static DirStatResponse parse(const CommonNasResponse &envelope);
};

class FileExistProto : public FileBaseProto
{
public:
    static FileExistProto &instance();
    QCoro::Task<FileExistResponse> isFileExist(QString directory, QString filename);
};

class DeleteFileProto : public FileBaseProto
{
public:
    static DeleteFileProto &instance();
    QCoro::Task<NasVoidResponse> deleteFile(QString directory, QString filename);
};

class RenameFileProto : public FileBaseProto
{
public:
    static RenameFileProto &instance();
    QCoro::Task<NasVoidResponse> renameFile(QString directory, QString filename, QString newFilename);
};

class FileSizeMD5Proto : public FileBaseProto
{
public:
    static constexpr int kReceiveTimeoutMs = 30000;
    static FileSizeMD5Proto &instance();
    QCoro::Task<FileSizeMD5Response> getFileSizeMD5(QString directory, QString filename);
};
