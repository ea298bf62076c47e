#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The per-area configuration from the location service, with its feature list.
struct AreaConfig
{
    QVariantMap values; // the configuration as received
    QStringList featureList;

    static AreaConfig fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
    // A key that is missing or has no value gives none.
    std::optional<QString> value(const QString &key) const;
    std::optional<QString> driveUrl() const { return value(QStringLiteral("drive_url")); }
};
