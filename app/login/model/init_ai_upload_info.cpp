/*
 * Turns the service's answer into five optional texts and back, keyed by the same names. Reading
 * is lenient: a missing key or a value of another type becomes none, with no error reported.
 * Writing keeps the full set of keys, so none comes out as an invalid variant under its key.
 */
#include "login/model/init_ai_upload_info.h"

namespace {
std::optional<QString> text(const QVariantMap &json, const char *key)
{
    const QVariant v = json.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
}
}  // namespace

InitAiUploadInfo InitAiUploadInfo::fromJson(const QVariantMap &json)
{
    return {text(json, "uploadHost"), text(json, "requestId"), text(json, "uploadType"), text(json, "fileDataExists"),
            text(json, "uploadFileId")};
}

QVariantMap InitAiUploadInfo::toJson() const
{
    auto v = [](const std::optional<QString> &s) { return s ? QVariant(*s) : QVariant(); };
    return {{QStringLiteral("uploadHost"), v(uploadHost)},
            {QStringLiteral("requestId"), v(requestId)},
            {QStringLiteral("uploadType"), v(uploadType)},
            {QStringLiteral("fileDataExists"), v(fileDataExists)},
            {QStringLiteral("uploadFileId"), v(uploadFileId)}};
}
