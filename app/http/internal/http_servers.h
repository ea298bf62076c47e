#pragma once

#include <QString>

/**
 * The fixed server addresses the HTTP clients start from, as settings with their shipped defaults.
 * Each can be pointed elsewhere for the process (tests, the demo with its fake operator), by a
 * setter or by the environment variable named beside it. Every address ends with a slash.
 */
class HttpServers
{
public:
    // The location service for production (NAS_LBS_URL) and for the test entry (NAS_LBS_TEST_URL).
    static QString lbsProduction();
    static QString lbsTest();
    // The operator's regional web server (NAS_REGIONAL_URL).
    static QString regionalWeb();
    // The AI upload service (NAS_AI_UPLOAD_URL).
    static QString aiUpload();

    static void setLbsProduction(const QString &url);
    static void setLbsTest(const QString &url);
    static void setRegionalWeb(const QString &url);
    static void setAiUpload(const QString &url);
};
