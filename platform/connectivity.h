#pragma once

#include "platform/platform_export.h"

#include <QObject>

#include <optional>

namespace platform {

enum class NetworkType { wifi, mobile, none };

/**
 * The phone's connectivity type. Backed by QNetworkInformation where the system offers a backend
 * (a machine without one counts as Wi-Fi); tests script the type. Lives on the UI thread.
 */
class NAS_PLATFORM_EXPORT Connectivity : public QObject
{
    Q_OBJECT
public:
    static Connectivity &instance();

    NetworkType current() const;
    // Replaces the system's answer until reset with no value; emits changed when the type changes.
    void setScripted(std::optional<NetworkType> type);
    std::optional<NetworkType> scripted() const { return m_scripted; }

signals:
    void changed(platform::NetworkType type);

private:
    Connectivity();
    NetworkType systemType() const;

    std::optional<NetworkType> m_scripted;
};

}  // namespace platform
