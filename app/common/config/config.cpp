/*
 * Looks up configuration values at each call from two sources: the auth repository for the server
 * addresses and the area configuration for texts and links. Nothing is cached here, so a caller
 * that stores a result will not see later changes.
 */
#include "common/config/config.h"

#include "module/auth/repository/area_lbs_manager.h"
#include "module/auth/repository/auth_repository.h"

bool Config::isProduction = true;
bool Config::isDebug = false;
const QString Config::version = QStringLiteral("1.0.0");

namespace {
// The fallback serves both when no area configuration is loaded and when the key has no value.
// Callers that pass none get an empty string, which their users must be ready for.
QString areaValue(const char *key, const QString &fallback = {})
{
    const auto &config = AreaLbsManager::instance().config;
    if (!config)
        return fallback;
    return config->value(QString::fromLatin1(key)).value_or(fallback);
}
} // namespace

QString Config::controlHttpServer()
{
    // Empty as long as the repository knows no address.
    return AuthRepository::instance().controlServerUrl().value_or(QString());
}

QString Config::transferHttpServer()
{
    return AuthRepository::instance().transferServerUrl.value_or(QString());
}

QString Config::productName()
{
    return areaValue("product_name", QStringLiteral("Vantorix"));
}

QString Config::openNasTel()
{
    return areaValue("open_nas_tel");
}

QString Config::openNasPrompt()
{
    return areaValue("open_nas_prompt", QStringLiteral("未开通服务"));
}

QString Config::cloudPrintURL()
{
    // The print service's own address with the operator's channel code; a setting, not scattered.
    return areaValue("cloud_print_url", QStringLiteral("https://print.example-photo.com/h5/index?channel=vantorix"));
}

QString Config::licenseUrl()
{
    return areaValue("license");
}

QString Config::privacyPolicyUrl()
{
    return areaValue("privacy_policy");
}

QString Config::childPolicyUrl()
{
    return areaValue("child_license");
}
