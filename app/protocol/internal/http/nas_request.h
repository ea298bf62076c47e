/*
 * Builds the member lists that travel as the data part of a NAS request. A record is filled
 * through its constructor and passed on as a NasRequest reference, and its toJson() result is
 * nested into the envelope. Values are not checked here: an empty folder or name goes in as it
 * stands. Records of the same shape inherit constructor and toJson() from a shared base, so the
 * NasURL sent along, not the JSON, tells such operations apart.
 */
#pragma once

#include "protocol/ext/ordered_json.h"

#include <QString>

// A request record of the NAS protocol; `toJson` gives the envelope's "data" in member order.
class NasRequest
{
public:
    virtual ~NasRequest() = default;
    // The braces in each override set the member order, so moving an entry changes the request
    // body.
    virtual JsonMembers toJson() const = 0;
};

// The request without members.
class NasVoidRequest : public NasRequest
{
public:
    JsonMembers toJson() const override { return {}; }
};

// Requests naming one folder.
struct DirectoryRequest : NasRequest
{
    explicit DirectoryRequest(QString d) : directory(std::move(d)) {}
    QString directory;
    JsonMembers toJson() const override { return {{QStringLiteral("directory"), directory}}; }
};
// Adds no member of its own: CreateDirRequest("/a") lists "directory" as "/a", just as its base
// does. The inherited constructor stays explicit, so a bare QString is not taken for a request.
struct CreateDirRequest : DirectoryRequest
{
    using DirectoryRequest::DirectoryRequest;
};
struct DirExistRequest : DirectoryRequest
{
    using DirectoryRequest::DirectoryRequest;
};
struct DeleteDirRequest : DirectoryRequest
{
    using DirectoryRequest::DirectoryRequest;
};
struct CommonDirRequest : DirectoryRequest
{
    using DirectoryRequest::DirectoryRequest;
};
struct FileAuthListRequest : DirectoryRequest
{
    using DirectoryRequest::DirectoryRequest;
};

struct RenameDirRequest : NasRequest
{
    // Old path first, then new. Both are QStrings, so swapped arguments still compile and ask for
    // the opposite rename.
    RenameDirRequest(QString d, QString n) : directory(std::move(d)), newDirectory(std::move(n)) {}
    QString directory;
    QString newDirectory;
    JsonMembers toJson() const override
    {
        return {{QStringLiteral("directory"), directory}, {QStringLiteral("newDirectory"), newDirectory}};
    }
};

// Requests naming one file in a folder.
struct FileInDirRequest : NasRequest
{
    // Folder and name stay separate members; they are not joined into a path here.
    FileInDirRequest(QString d, QString f) : directory(std::move(d)), filename(std::move(f)) {}
    QString directory;
    QString filename;
    JsonMembers toJson() const override
    {
        return {{QStringLiteral("directory"), directory}, {QStringLiteral("filename"), filename}};
    }
};
struct FileExistRequest : FileInDirRequest
{
    using FileInDirRequest::FileInDirRequest;
};
struct DeleteFileRequest : FileInDirRequest
{
    using FileInDirRequest::FileInDirRequest;
};
struct FileSizeMD5Request : FileInDirRequest
{
    using FileInDirRequest::FileInDirRequest;
};

struct RenameFileRequest : NasRequest
{
    // The one folder covers both names, so moving a file elsewhere takes RenameDirRequest with its
    // full paths.
    RenameFileRequest(QString d, QString f, QString n)
        : directory(std::move(d)), filename(std::move(f)), newFilename(std::move(n))
    {
    }
    QString directory;
    QString filename;
    QString newFilename;
    JsonMembers toJson() const override
    {
        return {{QStringLiteral("directory"), directory},
                {QStringLiteral("filename"), filename},
                {QStringLiteral("newFilename"), newFilename}};
    }
};

struct FileListRequest : NasRequest
{
    FileListRequest(int l, qint64 o, QString d) : limit(l), offset(o), directory(std::move(d)) {}
    int limit;
    qint64 offset;  // travels as decimal text
    QString directory;
    // The limit goes in as an int, the offset as text: FileListRequest(50, 100, "/a") gives 50 and
    // "100".
    JsonMembers toJson() const override
    {
        return {{QStringLiteral("limit"), limit},
                {QStringLiteral("offset"), QString::number(offset)},
                {QStringLiteral("directory"), directory}};
    }
};

struct FileFindRequest : NasRequest
{
    FileFindRequest(QString d, QString k) : directory(std::move(d)), key(std::move(k)) {}
    QString directory;
    QString key;
    // The limit is a fixed "100", as text, and there is no offset, so this request cannot ask for
    // a later part of the hits.
    JsonMembers toJson() const override
    {
        return {{QStringLiteral("directory"), directory},
                {QStringLiteral("key"), key},
                {QStringLiteral("limit"), QStringLiteral("100")}};
    }
};

struct FileAuthUpdateRequest : NasRequest
{
    FileAuthUpdateRequest(QString d, QString u, QString m)
        : directory(std::move(d)), updateUser(std::move(u)), mask(std::move(m))
    {
    }
    QString directory;
    QString updateUser;
    QString mask;
    // The mask is passed on exactly as the caller gave it.
    JsonMembers toJson() const override
    {
        return {{QStringLiteral("directory"), directory},
                {QStringLiteral("updateUser"), updateUser},
                {QStringLiteral("mask"), mask}};
    }
};

// The photo listing's fixed choices.
enum class SortTye { desc };
enum class OrderType { ctime };
namespace PhotoRequest {
enum class MediaType { image };
}

// The request of the listing of all photos by time.
struct Request : NasRequest
{
    explicit Request(int page) : pageNum(page) {}
    SortTye sortType = SortTye::desc;
    PhotoRequest::MediaType mediaType = PhotoRequest::MediaType::image;
    OrderType orderType = OrderType::ctime;
    int pageSize = 100;
    int pageNum;
    // Page size and number become decimal text, unlike the int limit of FileListRequest:
    // Request(3) gives "pagesize" as "100" and "pagenum" as "3".
    JsonMembers toJson() const override
    {
        return {{QStringLiteral("filetype"), QStringLiteral("image")},
                {QStringLiteral("orderby"), QStringLiteral("timeaxis")},
                {QStringLiteral("sort"), QStringLiteral("desc")},
                {QStringLiteral("pagesize"), QString::number(pageSize)},
                {QStringLiteral("pagenum"), QString::number(pageNum)}};
    }
};
