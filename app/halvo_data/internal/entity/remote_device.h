#pragma once

#include "halvo_data/entity/remote_file_system.h"

#include <QVariantMap>

// One camera of the user; its serial number names it in every later request about it.
class RemoteDevice : public RemoteFileSystem
{
public:
    // Members of another type than text count as absent.
    static std::shared_ptr<RemoteDevice> fromJson(const QVariantMap &json);

    RemoteType type() const override { return RemoteType::dev; }
    // The name, or the serial number when the camera has none.
    std::optional<QString> displayName() const override { return deviceName; }

    std::optional<QString> deviceSn;
    std::optional<QString> mac;
    std::optional<QString> deviceName;
};
