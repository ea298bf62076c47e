#pragma once

#include <login/model/init_ai_upload_info.h>

#include <QString>
#include <QVariant>

#include <optional>

/**
 * The control server's answers of the smart-album upload. Every field is optional text read from
 * the key of the same name; a missing key or null leaves it absent, any other non-text value is a
 * decoding error. toJson writes every key in field order, null for absent fields.
 */
template <typename T>
struct AiDecoded
{
    std::optional<T> value;
    QString error;
    bool ok() const { return value.has_value(); }
};

// The init answer is the login state's record; this reads it strictly (non-text values fail).
AiDecoded<InitAiUploadInfo> decodeInitAiUploadInfo(const QVariant &json);

// The instruction for one part's PUT.
struct UploadAiHttpInfo
{
    std::optional<QString> authorization;
    std::optional<QString> date;
    std::optional<QString> uploadId;
    std::optional<QString> httpURL;
    std::optional<QString> partSize;
    std::optional<QString> requestId;
    std::optional<QString> partMD5;
    std::optional<QString> partNumber;
    std::optional<QString> httpMethod;
    std::optional<QString> contentType;
    std::optional<QString> limitrate;

    static AiDecoded<UploadAiHttpInfo> fromJson(const QVariant &json);
    QString toJson() const;
};

struct PieceUploadState
{
    std::optional<QString> uploadedPartList;  // one text, not an array
    std::optional<QString> uploadFileId;
    std::optional<QString> requestId;

    static AiDecoded<PieceUploadState> fromJson(const QVariant &json);
    QString toJson() const;
};

struct CommitMultiUploadFile
{
    std::optional<QString> fileName;
    std::optional<QString> rev;
    std::optional<QString> fileSize;
    std::optional<QString> userFileId;
    std::optional<QString> fileMd5;
    std::optional<QString> userId;
    std::optional<QString> createDate;

    static AiDecoded<CommitMultiUploadFile> fromJson(const QVariant &json);
    QString toJson() const;
};
