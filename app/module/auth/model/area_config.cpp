/*
 * Converts the area configuration from and to a JSON map and looks up single values, treating an
 * empty text like a missing key.
 */
#include "module/auth/model/area_config.h"

AreaConfig AreaConfig::fromJson(const QVariantMap &json)
{
    AreaConfig c;
    c.values = json;
    for (const QVariant &f : json.value(QStringLiteral("feature_list")).toList())
        c.featureList << f.toString();
    return c;
}

QVariantMap AreaConfig::toJson() const
{
    QVariantMap m = values;
    // Overwrites the raw "feature_list" copied from values, so the typed list wins if the two
    // differ.
    m.insert(QStringLiteral("feature_list"), featureList);
    return m;
}

std::optional<QString> AreaConfig::value(const QString &key) const
{
    const QVariant v = values.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    const QString s = v.toString();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}
