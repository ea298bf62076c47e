#pragma once

#include <QCoroTask>

class QObject;

#include <functional>

// The network as transfers see it.
enum class NetworkStatus { WiFi = 0, WWAN = 1, None = 2 };

/**
 * The phone's network type for transfers, its changes, and whether the internet is really
 * reachable. The reachability check connects only to the configured probe addresses.
 */
class DownloadNetworkUtil
{
public:
    static constexpr int kRealConnectedTimeoutMs = 10000;

    // Calls `listener` with the mapped type at every change, for the life of the process.
    // Calls listener on each change while context lives.
    static void listenNetworkStatus(QObject *context, std::function<void(NetworkStatus)> listener);
    static QCoro::Task<NetworkStatus> checkNetworkStatus();
    // TCP connects to every probe at once; true as soon as one succeeds, false when all failed or
    // the time-out passed.
    static QCoro::Task<bool> checkRealConnected();
};
