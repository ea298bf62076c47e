/*
 * Builds a day folder from the service's JSON and works out its shown date from the package name
 * whenever it is asked.
 */
#include "halvo_data/internal/entity/remote_dir.h"

#include "halvo_data/internal/entity/halvo_util.h"

std::shared_ptr<RemoteDIR> RemoteDIR::fromJson(const QVariantMap &json)
{
    auto dir = std::make_shared<RemoteDIR>();
    dir->packageName = HalvoUtil::textMember(json, "packageName");
    // A number may arrive as a double: 2048.0 equals its integer form and is taken as 2048, while
    // 2048.5 does not and leaves the size untouched.
    const QVariant size = json.value(QStringLiteral("size"));
    // Only a whole number counts; a text or a fraction is outside what the server sends.
    if (size.typeId() == QMetaType::LongLong || size.typeId() == QMetaType::Int ||
        (size.typeId() == QMetaType::Double && size.toDouble() == double(size.toLongLong())))
        dir->size = size.toLongLong();
    dir->createDate = HalvoUtil::textMember(json, "createDate");
    dir->packageId = HalvoUtil::textMember(json, "packageId");
    dir->lastOpTime = HalvoUtil::textMember(json, "lastOpTime");
    return dir;
}

std::optional<QString> RemoteDIR::displayName() const
{
    if (!packageName)
        return std::nullopt;
    return HalvoUtil::toFormatDate(*packageName);
}
