/*
 * Maps the platform's network type to the transfers' own, forwards its changes, and tests by TCP
 * connects whether the internet can be reached. checkRealConnected creates a probe object that
 * starts its connects in the constructor, then waits for its outcome. A successful connect answers
 * true; the last failure, the time-out or the probe's destruction answers false.
 */
#include "transfer_base/download_network_util.h"

#include <core/config/config.h>
#include <kit/completion.h>
#include <platform/connectivity.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

NetworkStatus statusOf(platform::NetworkType type)
{
    switch (type) {
        case platform::NetworkType::wifi:
            return NetworkStatus::WiFi;
        case platform::NetworkType::mobile:
            return NetworkStatus::WWAN;
        // Types other than wifi and mobile count as no network for transfers.
        default:
            return NetworkStatus::None;
    }
}

// Races TCP connects to the probes; reports once (false when destroyed before an answer).
class RealConnectionProbe : public QObject
{
public:
    explicit RealConnectionProbe(const QStringList &probes)
    {
        // Set to the full number before the loop, which takes one off for each unusable probe.
        m_pending = int(probes.size());
        for (const QString &probe : probes) {
            // Without a colon the index is -1, left(-1) gives the whole text and the port falls
            // back to 53.
            const qsizetype colon = probe.lastIndexOf(QLatin1Char(':'));
            const QHostAddress address(probe.left(colon));
            const quint16 port = colon > 0 ? quint16(probe.mid(colon + 1).toUInt()) : 53;
            // QHostAddress parses only literal addresses, so a host name ends up here and is not
            // looked up.
            if (address.isNull()) {
                --m_pending;
                continue;
            }
            auto *socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::connected, this, [this, socket] {
                socket->abort();
                done(true);
            });
            connect(socket, &QTcpSocket::errorOccurred, this, [this] {
                if (--m_pending <= 0)
                    done(false);
            });
            socket->connectToHost(address, port);
        }
        QTimer::singleShot(DownloadNetworkUtil::kRealConnectedTimeoutMs, this, [this] { done(false); });
        // With no usable probe no socket will report. The answer is queued so that it comes after
        // construction.
        if (m_pending <= 0)
            QMetaObject::invokeMethod(
                this, [this] { done(false); }, Qt::QueuedConnection);
    }

    ~RealConnectionProbe() override { m_outcome.resolve(false); }

    QCoro::Task<bool> outcome() const { return m_outcome.wait(); }

private:
    void done(bool reachable) { m_outcome.resolve(reachable); }

    int m_pending = 0;
    kit::Completion<bool> m_outcome;
};

}  // namespace

void DownloadNetworkUtil::listenNetworkStatus(QObject *context, std::function<void(NetworkStatus)> listener)
{
    auto &connectivity = platform::Connectivity::instance();
    // Tying the connection to context lets Qt drop it when context is destroyed.
    QObject::connect(&connectivity, &platform::Connectivity::changed, context,
                     [listener](platform::NetworkType type) { listener(statusOf(type)); });
}

QCoro::Task<NetworkStatus> DownloadNetworkUtil::checkNetworkStatus()
{
    co_return statusOf(platform::Connectivity::instance().current());
}

QCoro::Task<bool> DownloadNetworkUtil::checkRealConnected()
{
    // The probe has to outlive the wait. Its sockets are its children and go with it on return.
    auto probe = std::make_unique<RealConnectionProbe>(Config::realInternetProbes());
    const bool reachable = co_await probe->outcome();
    co_return reachable;
}
