/*
 * Derives the network type from Qt's reachability and transport medium, with a scripted value
 * taking precedence while set. System changes are forwarded as changed only without a script.
 * setScripted() compares the answers before and after, so it signals only a real difference.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>

namespace platform {

Connectivity &Connectivity::instance()
{
    static Connectivity *s_instance = new Connectivity();
    return *s_instance;
}

Connectivity::Connectivity()
{
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this, [this] {
            if (!m_scripted)
                emit changed(systemType());
        });
    }
}

NetworkType Connectivity::systemType() const
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    // Missing information counts as Wi-Fi; only a definite Disconnected gives none, so local or
    // site reachability also counts as connected.
    if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown)
        return NetworkType::wifi;
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return NetworkType::none;
    // Any medium other than cellular, such as Ethernet or an unknown one, is reported as wifi.
    return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? NetworkType::mobile
                                                                                     : NetworkType::wifi;
}

NetworkType Connectivity::current() const
{
    return m_scripted ? *m_scripted : systemType();
}

void Connectivity::setScripted(std::optional<NetworkType> type)
{
    // With the system on wifi, scripting none emits none and resetting emits wifi, while scripting
    // wifi emits nothing.
    const NetworkType before = current();
    m_scripted = type;
    if (current() != before)
        emit changed(current());
}

}  // namespace platform
