/*
 * Decodes the area configuration into typed fields while keeping the received map beside them.
 * Decoding reads all the keys first and checks for failure once at the end, so a partly filled
 * record is never returned. Writing starts from the kept map and lays the typed fields over it,
 * which carries keys without a field of their own through a save and reload.
 */
#include "login/model/area_config.h"

Decoded<AreaConfig> AreaConfig::fromJson(const QVariantMap &json)
{
    JsonFields f(json);
    AreaConfig c;
    c.productName = f.reqString(QStringLiteral("product_name"));
    c.logo = f.reqString(QStringLiteral("logo"));
    c.driveUrl = f.reqString(QStringLiteral("drive_url"));
    // An empty address stays empty: "/" would read as an address and fail later, elsewhere.
    if (!c.driveUrl.isEmpty() && !c.driveUrl.endsWith(QLatin1Char('/')))
        c.driveUrl += QLatin1Char('/');
    c.privacyPolicy = f.reqString(QStringLiteral("privacy_policy"));
    c.license = f.reqString(QStringLiteral("license"));
    // The result is dropped on purpose: the read only makes the key required.
    f.reqString(QStringLiteral("service_agreement"));
    c.openNasPrompt = f.reqString(QStringLiteral("open_nas_prompt"));
    c.openNasTel = f.reqString(QStringLiteral("open_nas_tel"));
    f.reqString(QStringLiteral("open_nas_url"));
    c.childLicense = f.reqString(QStringLiteral("child_license"));
    for (const QVariant &feature : f.reqList(QStringLiteral("feature_list"))) {
        if (feature.typeId() != QMetaType::QString) {
            f.fail(QStringLiteral("\"feature_list\" holds a value that is not a text"));
            // One bad entry fails the whole configuration, so reading the rest would gain nothing.
            break;
        }
        c.featureList << feature.toString();
    }
    c.cloudPrintUrl = f.optString(QStringLiteral("cloud_print_url"));
    c.avatar = f.optString(QStringLiteral("avatar"));
    if (!f.ok())
        return Decoded<AreaConfig>::failure(f.error());
    c.values = json;
    // Keeps the lookup by key in step with the field: a received "a/b" reads "a/b/" both ways.
    c.values.insert(QStringLiteral("drive_url"), c.driveUrl);
    return {c, {}};
}

QVariantMap AreaConfig::toJson() const
{
    QVariantMap m = values;
    m.insert(QStringLiteral("product_name"), productName);
    m.insert(QStringLiteral("logo"), logo);
    m.insert(QStringLiteral("drive_url"), driveUrl);
    m.insert(QStringLiteral("privacy_policy"), privacyPolicy);
    m.insert(QStringLiteral("license"), license);
    m.insert(QStringLiteral("child_license"), childLicense);
    m.insert(QStringLiteral("open_nas_prompt"), openNasPrompt);
    m.insert(QStringLiteral("open_nas_tel"), openNasTel);
    m.insert(QStringLiteral("feature_list"), featureList);
    // An unset optional is written as a null value, which value() reports as none.
    m.insert(QStringLiteral("cloud_print_url"), cloudPrintUrl ? QVariant(*cloudPrintUrl) : QVariant());
    m.insert(QStringLiteral("avatar"), avatar ? QVariant(*avatar) : QVariant());
    return m;
}

std::optional<QString> AreaConfig::value(const QString &key) const
{
    const QVariant v = values.value(key);
    // Missing, null and empty text all end as none, so a caller that gets a value can rely on it
    // being non-empty.
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    const QString s = v.toString();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}
