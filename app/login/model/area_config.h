#pragma once

#include "login/model/json_fields.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The per-area configuration from the location service, with its feature list.
struct AreaConfig
{
    QString productName;
    QString logo;
    QString driveUrl;  // always ends with "/"
    QString privacyPolicy;
    QString license;
    QString childLicense;
    QString openNasPrompt;
    QString openNasTel;
    QStringList featureList;
    std::optional<QString> cloudPrintUrl;
    std::optional<QString> avatar;

    QVariantMap values;  // the configuration as received, for readers by key

    // Every text key but "cloud_print_url" and "avatar" is required, "service_agreement" and
    // "open_nas_url" included (read, not kept).
    static Decoded<AreaConfig> fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
    // A key that is missing or has no value gives none.
    std::optional<QString> value(const QString &key) const;
};
