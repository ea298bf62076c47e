#pragma once

#include "platform/mini_program/cloud_mini_program_config.h"
#include "platform/platform_export.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform {

class CloudMiniProgramAbilityDelegate;

/**
 * The container's mini-program service. This stand-in runs no mini-program: it records the
 * configuration and every call so that a test or the demo can see what the app asked for.
 */
class NAS_PLATFORM_EXPORT CloudMiniProgramService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct ResetCall
    {
        QString token;
        QString phoneNumber;
        QVariantMap familyCloudInfo;
    };

    void initWithMiniProgramConfig(const CloudMiniProgramConfig &config);
    void setJSSDKDelegate(CloudMiniProgramAbilityDelegate *delegate);
    void clearAllMiniProgram(std::function<void()> success, std::function<void(QString)> failure);
    void reSethMiniProgram(const QString &token, const QString &phoneNumber, const QVariantMap &familyCloudInfoDict);

    const std::optional<CloudMiniProgramConfig> &config() const { return m_config; }
    CloudMiniProgramAbilityDelegate *delegate() const { return m_delegate; }
    int clearCount() const { return m_clearCount; }
    const QList<ResetCall> &resetCalls() const { return m_resetCalls; }

private:
    std::optional<CloudMiniProgramConfig> m_config;
    CloudMiniProgramAbilityDelegate *m_delegate = nullptr;
    int m_clearCount = 0;
    QList<ResetCall> m_resetCalls;
};

}  // namespace platform
