/*
 * Answers configuration questions from four kinds of source: the login state passed in, the area
 * configuration held by AreaLbsManager, environment variables with a built-in default, and fixed
 * literals. Two file-local helpers carry the fallback rule for area values and for environment
 * settings, so those getters mostly name a key and a default. Nothing is cached here, so an answer
 * can differ between two calls when its source has changed.
 */
#include "core/config/config.h"

#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>

// Production is the starting value, so code that reads the flag before the entry function sets it
// gets the production rules.
bool Config::s_production = true;
bool Config::isDebug = false;
const QString Config::version = QStringLiteral("1.2.10");

namespace {
QString areaValue(const char *key, const QString &fallback = {})
{
    // The fallback covers two cases: no area configuration is present, or it has no value for the
    // key. Without the check the dereference below would have nothing to read. A key asked without
    // a fallback, such as "license", then gives an empty string.
    const auto &config = AreaLbsManager::instance().config;
    if (!config)
        return fallback;
    return config->value(QString::fromLatin1(key)).value_or(fallback);
}
}  // namespace

QString Config::controlHttpServer(const LoginState &login)
{
    return login.controlServerUrl().value_or(QString());
}

QString Config::transferHttpServer(const LoginState &login)
{
    return login.transferServerUrl().value_or(QString());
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

QString Config::crashReportDsn()
{
    const QByteArray fromEnv = qgetenv("NAS_CRASH_REPORT_DSN");
    if (!fromEnv.isEmpty())
        return QString::fromUtf8(fromEnv);
    return QStringLiteral("http://9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b@crash-report.vantorix.example:9000/2");
}

QString Config::cipherKeyText()
{
    return QStringLiteral("n4s7v0r1xk3y8q2m6t5w9e0a1b2c3d4f");
}

QString Config::passwordKeySuffix()
{
    return QStringLiteral("Vx#NasDrive13");
}

namespace {
QString settingOr(const char *variable, const QString &fallback)
{
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so an
    // override can replace a default but cannot blank it.
    const QByteArray fromEnv = qgetenv(variable);
    return fromEnv.isEmpty() ? fallback : QString::fromUtf8(fromEnv);
}
}  // namespace

QString Config::expandCapacityShopLoginUrl()
{
    return settingOr("NAS_EXPAND_SHOP_URL", QStringLiteral("https://shop.vantorix.example/shop/single/login"));
}

QString Config::pcIntroduceUrl()
{
    return settingOr("NAS_PC_INTRODUCE_URL", QStringLiteral("https://www.vantorix.example/#/quickUse"));
}

QString Config::halvoAgreementUrl()
{
    return settingOr("NAS_HALVO_AGREEMENT_URL", QStringLiteral("https://www.halvo.example/agreement/user.html"));
}

QString Config::albumSignInSuccessUrl()
{
    return settingOr("NAS_ALBUM_SUCCESS_URL", QStringLiteral("https://album.vantorix.example/websource/#/mobile"));
}

QString Config::expandCapacityTargetCode()
{
    return QStringLiteral("p4r7s2t9u1");
}

QStringList Config::realInternetProbes()
{
    const QByteArray fromEnv = qgetenv("NAS_REAL_INTERNET_PROBES");
    // Empty entries are dropped, so "a:53,,b:53" gives two probes, but spaces around an entry stay
    // part of it.
    if (!fromEnv.isEmpty())
        return QString::fromUtf8(fromEnv).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return {QStringLiteral("1.1.1.1:53"), QStringLiteral("8.8.4.4:53"), QStringLiteral("208.67.222.222:53")};
}

QString Config::operatorHostAppId()
{
    return QStringLiteral("im.torvik.vantorix.region");
}

QString Config::demoHostAppId()
{
    return QStringLiteral("im.torvik.nas.example");
}

QString Config::miniProgramAppKey()
{
    return QStringLiteral("6203417985");
}

QString Config::miniProgramAppSecret()
{
    return QStringLiteral("k7Q2m9XfR4t8Wb1zL5n3Hc6Vd0Yp2Js8");
}
