/*
 * Holds the values the album plug-in works with, in one instance shared by the process. defaults()
 * gives the built-in set, current() lays environment variables over some of them at its first
 * call, and launchParameters() packs the album fields into the map that openAlbum gives the
 * router.
 */
#include "plugins/pelvarin/native/pelvarin_settings.h"

#include <QByteArray>

namespace {
QString fromEnv(const char *name, const QString &fallback)
{
    // A variable set to an empty text counts as unset, so a default cannot be blanked this way.
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromUtf8(value);
}
}  // namespace

PelvarinSettings PelvarinSettings::defaults()
{
    PelvarinSettings s;
    s.appKey = QStringLiteral("mossygardenkit");
    s.appSecret =
        QStringLiteral("5e0d9c8b7a6f5e4d3c2b1a09f8e7d6c5b4a39281706f5e4d3c2b1a0998877665544332211ffeeddccbbaa0e5");
    // The resolver is asked for exactly this string, so it must equal the name the service is
    // registered under.
    s.serviceName = QStringLiteral("cloudMiniProgramSerice");
    s.launchUrl = QStringLiteral("brivoMNP://openMiniProgram");
    s.albumAppId = QStringLiteral("c7a41e9d");
    s.albumName = QStringLiteral("相册");
    s.albumStartUrl = QStringLiteral("index.html");
    s.testPhoneNumber = QStringLiteral("19900002468");
    s.testAccessToken = QStringLiteral("A1BA13C7DCAF8846544503BE9A28BE30");
    return s;
}

PelvarinSettings &PelvarinSettings::current()
{
    // Built once, at the first call: variables changed later have no effect. Callers get a
    // reference to the one instance, so a change through it shows in later reads.
    static PelvarinSettings settings = [] {
        PelvarinSettings s = defaults();
        s.appKey = fromEnv("NAS_PELVARIN_APP_KEY", s.appKey);
        s.appSecret = fromEnv("NAS_PELVARIN_APP_SECRET", s.appSecret);
        s.testPhoneNumber = fromEnv("NAS_PELVARIN_TEST_PHONE_NUMBER", s.testPhoneNumber);
        s.testAccessToken = fromEnv("NAS_PELVARIN_TEST_ACCESS_TOKEN", s.testAccessToken);
        // An unset or non-numeric value reads as 0, so "true" leaves test mode off; it takes 1.
        s.testMode = qEnvironmentVariableIntValue("NAS_PELVARIN_TEST_MODE") == 1;
        return s;
    }();
    return settings;
}

QVariantMap PelvarinSettings::launchParameters() const
{
    return {{QStringLiteral("appId"), albumAppId},
            {QStringLiteral("name"), albumName},
            {QStringLiteral("startUrl"), albumStartUrl},
            {QStringLiteral("versionType"), versionType},
            {QStringLiteral("screenType"), screenType}};
}
