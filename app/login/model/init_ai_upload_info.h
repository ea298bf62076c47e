#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The album classification service's answer that opens one upload.
struct InitAiUploadInfo
{
    std::optional<QString> uploadHost;
    std::optional<QString> requestId;
    std::optional<QString> uploadType;
    std::optional<QString> fileDataExists;
    std::optional<QString> uploadFileId;

    static InitAiUploadInfo fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
};
