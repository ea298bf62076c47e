#pragma once

#include "halvo_data/entity/remote_file_system.h"

#include <QVariantMap>

// One day folder of a camera; its package name ("20230105") is the path of its file listing.
class RemoteDIR : public RemoteFileSystem
{
public:
    static std::shared_ptr<RemoteDIR> fromJson(const QVariantMap &json);

    RemoteType type() const override { return RemoteType::dir; }
    // The date in Chinese ("2023年1月5日"); none without a package name of 8 characters.
    std::optional<QString> displayName() const override;

    std::optional<QString> packageName;
    std::optional<QString> packageId;
    std::optional<QString> lastOpTime;
};
