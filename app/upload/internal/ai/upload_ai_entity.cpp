/*
 * Turns the control server's JSON answers into structs of optional texts and back. Decoding hands
 * readFields a table of keys with pointers into empty fields, which it fills in place; the caller
 * then returns either the filled struct or the error, so a half-filled one never gets out. Writing
 * passes a similar table to writeFields. A new field has to be added to both tables of its type to
 * survive a round trip.
 */
#include "upload/internal/ai/upload_ai_entity.h"

#include <transfer_base/db/ordered_json.h>

#include <QJsonValue>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

namespace {

using Field = std::pair<const char *, std::optional<QString> *>;

// Fills the fields from a JSON object; the first non-text value is the error.
QString readFields(const QVariant &json, std::initializer_list<Field> fields)
{
    // An invalid variant, a null or a list fails here; an empty map passes and leaves the fields
    // absent.
    if (json.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("expected a JSON object");
    const QVariantMap map = json.toMap();
    for (const Field &f : fields) {
        const QVariant v = map.value(QLatin1String(f.first));
        // A skipped field keeps what it held, so the caller has to pass fields that are still
        // empty.
        if (!v.isValid() || v.isNull())
            continue;
        // Numbers are not converted: {"partSize": 5} ends with the error "partSize" is not text.
        // An empty text is accepted and counts as present.
        if (v.typeId() != QMetaType::QString)
            return QStringLiteral("\"%1\" is not text").arg(QLatin1String(f.first));
        *f.second = v.toString();
    }
    // The empty text means success; the callers test for it with isEmpty().
    return {};
}

QString writeFields(std::initializer_list<std::pair<const char *, const std::optional<QString> *>> fields)
{
    // A list keeps the order in which the caller names the fields, whereas a QJsonObject would
    // sort its keys.
    QList<QPair<QString, QJsonValue>> members;
    // The condition asks only whether the optional is set, so an empty text is written as "" and
    // only an absent one as null.
    for (const auto &f : fields)
        members.append({QLatin1String(f.first), *f.second ? QJsonValue(**f.second) : QJsonValue(QJsonValue::Null)});
    return orderedJson(members);
}

// The error wins over the value: with any error text the value is dropped, so a result never
// carries both.
template <typename T>
AiDecoded<T> decoded(T value, QString error)
{
    if (!error.isEmpty())
        return {std::nullopt, std::move(error)};
    return {std::move(value), {}};
}

}  // namespace

AiDecoded<InitAiUploadInfo> decodeInitAiUploadInfo(const QVariant &json)
{
    std::optional<QString> uploadHost, requestId, uploadType, fileDataExists, uploadFileId;
    QString e = readFields(json, {{"uploadHost", &uploadHost},
                                  {"requestId", &requestId},
                                  {"uploadType", &uploadType},
                                  {"fileDataExists", &fileDataExists},
                                  {"uploadFileId", &uploadFileId}});
    if (!e.isEmpty())
        return {std::nullopt, std::move(e)};
    // The values are matched by position and share one type, so a swapped pair would still
    // compile.
    return {InitAiUploadInfo{uploadHost, requestId, uploadType, fileDataExists, uploadFileId}, {}};
}

AiDecoded<UploadAiHttpInfo> UploadAiHttpInfo::fromJson(const QVariant &json)
{
    UploadAiHttpInfo r;
    // This has to finish before r is moved below, because the table points into r's own fields.
    QString e = readFields(json, {{"authorization", &r.authorization},
                                  {"date", &r.date},
                                  {"uploadId", &r.uploadId},
                                  {"httpURL", &r.httpURL},
                                  {"partSize", &r.partSize},
                                  {"requestId", &r.requestId},
                                  {"partMD5", &r.partMD5},
                                  {"partNumber", &r.partNumber},
                                  {"httpMethod", &r.httpMethod},
                                  {"contentType", &r.contentType},
                                  {"limitrate", &r.limitrate}});
    return decoded(std::move(r), std::move(e));
}

QString UploadAiHttpInfo::toJson() const
{
    return writeFields({{"authorization", &authorization},
                        {"date", &date},
                        {"uploadId", &uploadId},
                        {"httpURL", &httpURL},
                        {"partSize", &partSize},
                        {"requestId", &requestId},
                        {"partMD5", &partMD5},
                        {"partNumber", &partNumber},
                        {"httpMethod", &httpMethod},
                        {"contentType", &contentType},
                        {"limitrate", &limitrate}});
}

AiDecoded<PieceUploadState> PieceUploadState::fromJson(const QVariant &json)
{
    PieceUploadState r;
    // One value of the wrong type, such as an array under "uploadedPartList", fails the whole
    // answer, even when the other fields are sound.
    QString e = readFields(json, {{"uploadedPartList", &r.uploadedPartList},
                                  {"uploadFileId", &r.uploadFileId},
                                  {"requestId", &r.requestId}});
    return decoded(std::move(r), std::move(e));
}

QString PieceUploadState::toJson() const
{
    return writeFields(
        {{"uploadedPartList", &uploadedPartList}, {"uploadFileId", &uploadFileId}, {"requestId", &requestId}});
}

AiDecoded<CommitMultiUploadFile> CommitMultiUploadFile::fromJson(const QVariant &json)
{
    CommitMultiUploadFile r;
    QString e = readFields(json, {{"fileName", &r.fileName},
                                  {"rev", &r.rev},
                                  {"fileSize", &r.fileSize},
                                  {"userFileId", &r.userFileId},
                                  {"fileMd5", &r.fileMd5},
                                  {"userId", &r.userId},
                                  {"createDate", &r.createDate}});
    return decoded(std::move(r), std::move(e));
}

QString CommitMultiUploadFile::toJson() const
{
    // With only rev set to "3", the output still has all seven keys: rev as "3" and the other six
    // as null.
    return writeFields({{"fileName", &fileName},
                        {"rev", &rev},
                        {"fileSize", &fileSize},
                        {"userFileId", &userFileId},
                        {"fileMd5", &fileMd5},
                        {"userId", &userId},
                        {"createDate", &createDate}});
}
