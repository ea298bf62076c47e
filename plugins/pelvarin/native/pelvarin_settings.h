#pragma once

#include "plugins/pelvarin/native/pelvarin_export.h"

#include <QString>
#include <QVariantMap>

/**
 * The mini-program container's credentials, the album's launch values and the built-in test
 * account, in one place. Each value can be replaced by an environment variable of the same
 * upper-case name prefixed NAS_PELVARIN_; the test account is usable only in test mode.
 */
struct NAS_PELVARIN_EXPORT PelvarinSettings
{
    QString appKey;
    QString appSecret;
    QString serviceName;
    QString launchUrl;
    QString albumAppId;
    QString albumName;
    QString albumStartUrl;
    uint versionType = 1;
    uint screenType = 1000;
    QString testPhoneNumber;
    QString testAccessToken;
    bool testMode = false;

    // The values in use; read once, then changeable for the rest of the process.
    static PelvarinSettings &current();
    static PelvarinSettings defaults();

    QVariantMap launchParameters() const;
};
