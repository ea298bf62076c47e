/*
 * Builds a camera entry from one JSON object of the service, leaving absent members as none.
 */
#include "halvo_data/internal/entity/remote_device.h"

#include "halvo_data/internal/entity/halvo_util.h"

std::shared_ptr<RemoteDevice> RemoteDevice::fromJson(const QVariantMap &json)
{
    auto device = std::make_shared<RemoteDevice>();
    device->deviceSn = HalvoUtil::textMember(json, "deviceSn");
    device->mac = HalvoUtil::textMember(json, "mac");
    device->createDate = HalvoUtil::textMember(json, "createDate");
    device->deviceName = HalvoUtil::textMember(json, "deviceName");
    // Only an absent name is replaced; one sent as empty text stays empty.
    if (!device->deviceName)
        device->deviceName = device->deviceSn;
    return device;
}
