#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// A family account that uses the storage now.
struct UsingAccountEntity
{
    std::optional<QString> mobile;
    std::optional<bool> using_;  // "using"; false until the JSON is read

    // Members of another type are read as absent.
    static UsingAccountEntity fromJson(const QVariantMap &json)
    {
        UsingAccountEntity entity;
        const QVariant mobile = json.value(QStringLiteral("mobile"));
        const QVariant inUse = json.value(QStringLiteral("using"));
        if (mobile.typeId() == QMetaType::QString)
            entity.mobile = mobile.toString();
        entity.using_ = inUse.typeId() == QMetaType::Bool ? std::optional<bool>(inUse.toBool()) : std::nullopt;
        return entity;
    }
    QVariantMap toJson() const
    {
        return {{QStringLiteral("mobile"), mobile ? QVariant(*mobile) : QVariant()},
                {QStringLiteral("using"), using_ ? QVariant(*using_) : QVariant()}};
    }
    bool operator==(const UsingAccountEntity &other) const = default;
};
