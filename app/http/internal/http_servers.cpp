/*
 * Resolves each server address at the moment it is asked for, from one file-wide record per
 * server: the getters read through it, and the setters overwrite its value for every later call.
 */
#include "http/internal/http_servers.h"

#include <optional>

namespace {
struct Setting
{
    const char *env;
    const char *shipped;
    // Once set, this wins over the environment, even when it holds an empty string.
    std::optional<QString> value;

    QString get() const
    {
        if (value)
            return *value;
        // Read on each call, so a changed variable shows until a setter is used; an empty one
        // counts as unset.
        const QByteArray fromEnv = qgetenv(env);
        return fromEnv.isEmpty() ? QString::fromLatin1(shipped) : QString::fromUtf8(fromEnv);
    }
};

Setting s_lbs{"NAS_LBS_URL", "https://nas-lbs.vantorix.com/", {}};
Setting s_lbsTest{"NAS_LBS_TEST_URL", "https://nas-lbs-test.vantorix.com/", {}};
Setting s_regional{"NAS_REGIONAL_URL", "https://smarthome.vantorix.com/", {}};
Setting s_aiUpload{"NAS_AI_UPLOAD_URL", "http://ai-upload.vantorix.com:8800/", {}};
}  // namespace

QString HttpServers::lbsProduction()
{
    return s_lbs.get();
}

QString HttpServers::lbsTest()
{
    return s_lbsTest.get();
}

QString HttpServers::regionalWeb()
{
    return s_regional.get();
}

QString HttpServers::aiUpload()
{
    return s_aiUpload.get();
}

void HttpServers::setLbsProduction(const QString &url)
{
    // Stored as given: the caller supplies the closing slash.
    s_lbs.value = url;
}

void HttpServers::setLbsTest(const QString &url)
{
    s_lbsTest.value = url;
}

void HttpServers::setRegionalWeb(const QString &url)
{
    s_regional.value = url;
}

void HttpServers::setAiUpload(const QString &url)
{
    s_aiUpload.value = url;
}
