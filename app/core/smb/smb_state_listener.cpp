/*
 * Keeps an SMB session in step with the network and the current settings. A change to Wi-Fi, or
 * new settings, starts a reachability probe; its result decides whether to connect or disconnect,
 * and listeners are then told. Leaving Wi-Fi drops the session without a probe. The steps are
 * coroutines that may resume after the listener is gone or the settings have changed, so after
 * waiting they check a guarded pointer, and where settings matter compare them with the copy they
 * started from.
 */
#include "core/smb/smb_state_listener.h"

#include "core/internal/smb/reachability_probe.h"
#include "core/smb/smb_connect_manager.h"

#include "core/internal/dunmora/dunmora.h"
#include "core/logger/log.h"
#include "core/utils/toast_notice.h"

#include <login/local/session_slot.h>

#include <qcorosignal.h>

namespace {

const QString kSmbStateListenerTag = QStringLiteral("samba");

QString nameOf(std::optional<platform::NetworkType> type)
{
    if (!type)
        return QStringLiteral("null");
    switch (*type) {
        case platform::NetworkType::wifi:
            return QStringLiteral("ConnectivityResult.wifi");
        case platform::NetworkType::mobile:
            return QStringLiteral("ConnectivityResult.mobile");
        case platform::NetworkType::none:
            return QStringLiteral("ConnectivityResult.none");
    }
    return {};
}

// Waits for a started probe; nothing when it was cancelled or is gone.
QCoro::Task<std::optional<bool>> outcomeOf(ReachabilityProbe *started)
{
    // The probe can be deleted while this waits, hence the guarded pointer and the second check.
    // Whoever awaits here hands the probe over: it is deleted afterwards, through the event loop.
    QPointer<ReachabilityProbe> probe(started);
    if (!probe)
        co_return std::nullopt;
    const std::optional<bool> passed = co_await probe->outcome();
    if (probe)
        probe->deleteLater();
    co_return passed;
}

// Closes the plug-in's connection for good, then lets the manager go.
QCoro::Task<> disconnectAndDrop(std::unique_ptr<SMBConnectManager> manager)
{
    co_await manager->disconnect(true);
}

}  // namespace

SMBStateListener *SMBStateListener::current()
{
    return SessionSlot<SMBStateListener>::current();
}

SMBStateListener::SMBStateListener()
{
    // The connection handle is kept so that close and dispose can cut it.
    m_connectivitySubscription = QObject::connect(&platform::Connectivity::instance(), &platform::Connectivity::changed,
                                                  this, &SMBStateListener::onConnectivity);
    connectChanged.listen(this, [](const bool &connected) {
        if (connected)
            ToastNotice::show(QStringLiteral("检测到Kestrobel网络，已为您切换"));
    });
}

// Events are cut first so that no new probe starts. Emptying m_settings also stops waiting
// coroutines, because an empty optional differs from the settings they copied. The flag drops
// before the manager is moved out, which leaves m_connectManager null.
void SMBStateListener::close()
{
    QObject::disconnect(m_connectivitySubscription);
    cancelPendingPing();
    m_settings.reset();
    if (m_isConnected && m_connectManager) {
        m_isConnected = false;
        // Not awaited: nobody is left to wait; the manager lives until the plug-in answered.
        unownedStart(disconnectAndDrop(std::move(m_connectManager)));
    }
}

SMBStateListener::~SMBStateListener() = default;

// None means that no network reading has arrived yet. Wi-Fi becomes wifi_smb only while the
// session flag is set.
std::optional<NetworkState> SMBStateListener::networkState() const
{
    if (!m_lastConnectivity)
        return std::nullopt;
    switch (*m_lastConnectivity) {
        case platform::NetworkType::none:
            return NetworkState::none;
        case platform::NetworkType::wifi:
            return m_isConnected ? NetworkState::wifi_smb : NetworkState::wifi;
        default:
            return NetworkState::mobile;
    }
}

// Before the first reading networkState() is empty, which differs from none, so an unknown network
// counts as connected.
bool SMBStateListener::networkConnected() const
{
    return networkState() != NetworkState::none;
}

void SMBStateListener::announce(bool connected)
{
    emit changed();
    connectChanged.add(connected);
}

// Leaves m_isConnected to the callers, which clear it right after this and then announce the
// change.
void SMBStateListener::disconnectInBackground()
{
    if (!m_connectManager)
        return;
    // Not awaited: the flag drops at once, the plug-in closes the session when it gets to it.
    // A dropped task runs to its end on its own.
    unownedStart(m_connectManager->disconnect(false));
}

void SMBStateListener::onConnectivity(platform::NetworkType type)
{
    // Logged before m_lastConnectivity is overwritten, as the line shows both the new and the old
    // state.
    Log::shared().info(kSmbStateListenerTag, QStringLiteral("网络状态变化，新状态：") + nameOf(type) +
                                                 QStringLiteral(", 旧状态：") + nameOf(m_lastConnectivity));
    m_lastConnectivity = type;
    connectivityChanged.add(type);
    if (type == platform::NetworkType::wifi) {
        if (!m_settings)
            return;
        // Probes even while connected, since the new Wi-Fi may not reach the host; applyPingResult
        // then drops the session.
        unownedStart(pingAfterWifi());
        return;
    }
    if (m_isConnected) {
        disconnectInBackground();
        m_isConnected = false;
        Log::shared().info(kSmbStateListenerTag, QStringLiteral("云网关已断开"));
        announce(false);
    }
}

// Cancels the previous probe first, so at most one is pending. The probe is a child of the
// listener and is also its own context for the log handler, so that handler goes away with it.
ReachabilityProbe *SMBStateListener::startPing(const QString &host)
{
    cancelPendingPing();
    auto *probe = new ReachabilityProbe(host, ReachabilityProbe::defaults(), this);
    QObject::connect(probe, &ReachabilityProbe::finished, probe, [probe](bool passed) {
        if (!probe->isCancelled())
            Log::shared().info(kSmbStateListenerTag, QStringLiteral("smb client ping test: ") + probe->host() +
                                                         QStringLiteral(" result: ") +
                                                         (passed ? QStringLiteral("true") : QStringLiteral("false")));
    });
    m_pendingPing = probe;
    probe->start();
    return probe;
}

void SMBStateListener::cancelPendingPing()
{
    // A finished probe is merely forgotten, not cancelled, so a coroutine about to read its
    // outcome still gets it.
    if (m_pendingPing && !m_pendingPing->isFinished())
        m_pendingPing->cancel();
    m_pendingPing.clear();
}

// Requires m_settings to be set, which onConnectivity checks before starting it.
QCoro::Task<> SMBStateListener::pingAfterWifi()
{
    QPointer<SMBStateListener> self(this);
    const SMBConnectConf pinged = *m_settings;
    QPointer<ReachabilityProbe> probe = startPing(pinged.host.value_or(QString()));
    const std::optional<bool> passed = co_await outcomeOf(probe);
    // A newer change, new settings or logout cancelled it, or the settings moved on meanwhile:
    // this answer says nothing about the host we would now connect to.
    if (!self || !passed || self->m_settings != pinged)
        co_return;
    self->m_pendingPing.clear();
    self->applyPingResult(*passed);
}

// Acts only when the result contradicts the flag: connected and failed drops the session, not
// connected and passed opens one. The other two combinations change nothing.
void SMBStateListener::applyPingResult(bool passed)
{
    if (m_isConnected && !passed) {
        disconnectInBackground();
        m_isConnected = false;
        Log::shared().warning(kSmbStateListenerTag, QStringLiteral("云网关断开"));
        announce(false);
    } else if (!m_isConnected && passed && m_connectManager) {
        unownedStart(connectAfterPing());
    }
}

QCoro::Task<> SMBStateListener::connectAfterPing()
{
    QPointer<SMBStateListener> self(this);
    const SMBConnectConf conf = m_connectManager->conf();
    const bool connected = co_await m_connectManager->connect();
    // Settings replaced or cleared during the connect make this result obsolete, so it is neither
    // stored nor announced.
    if (!self || self->m_settings != conf)
        co_return;
    self->m_isConnected = connected;
    Log::shared().info(kSmbStateListenerTag, QStringLiteral("已切换到云网关"));
    self->announce(connected);
}

QCoro::Task<> SMBStateListener::setConnectConf(SMBConnectConf conf)
{
    return applyConnectConf(new SMBConnectConf(std::move(conf)));
}

QCoro::Task<> SMBStateListener::applyConnectConf(SMBConnectConf *handedOver)
{
    // Takes ownership in the first statement, so the early returns below free the settings too.
    const std::unique_ptr<SMBConnectConf> owned(handedOver);
    const SMBConnectConf conf = *owned;
    QPointer<SMBStateListener> self(this);
    // Host and share name are required; a missing user name or password is let through.
    if (!conf.host || conf.host->isEmpty() || !conf.sharename || conf.sharename->isEmpty()) {
        Log::shared().info(kSmbStateListenerTag, QStringLiteral("SMB connectConf is illegal"));
        co_return;
    }
    if (m_settings == conf)
        co_return;
    // Stored before the first wait, so that overlapping calls can tell who is newest. If A is
    // waiting when B arrives, A resumes, finds B here and stops.
    m_settings = conf;
    // The old settings' check must not lead to a connect with the new credentials.
    cancelPendingPing();
    if (m_isConnected && m_connectManager) {
        co_await m_connectManager->disconnect(true);
        if (!self || self->m_settings != conf)
            co_return;
    }
    m_connectManager = std::make_unique<SMBConnectManager>(Dunmora::instance(), conf);
    // Read after the disconnect above, because a network change during that wait may already have
    // cleared the flag and announced it.
    const bool wasConnected = m_isConnected;
    QPointer<ReachabilityProbe> probe = startPing(*conf.host);
    const std::optional<bool> passed = co_await outcomeOf(probe);
    if (!self || !passed || self->m_settings != conf)
        co_return;
    m_pendingPing.clear();
    if (*passed) {
        const bool connected = co_await m_connectManager->connect();
        if (!self || self->m_settings != conf)
            co_return;
        m_isConnected = connected;
    } else if (wasConnected) {
        // The old session was closed for good above; claiming a connection now would send
        // transfers to SMB with nothing behind it.
        m_isConnected = false;
    }
    // Compares with the state before the probe, so moving from one working host to another
    // announces nothing.
    if (m_isConnected != wasConnected)
        announce(m_isConnected);
    // Fills in the first network reading if no change signal has delivered one yet.
    if (!m_lastConnectivity) {
        m_lastConnectivity = platform::Connectivity::instance().current();
        connectivityChanged.add(*m_lastConnectivity);
    }
}

// The settings are cleared after the session is closed. The flag is tested again after the wait,
// since a network change meanwhile may have cleared and announced it, and listeners should not
// hear it twice.
QCoro::Task<> SMBStateListener::logout()
{
    QPointer<SMBStateListener> self(this);
    cancelPendingPing();
    if (m_isConnected && m_connectManager)
        co_await m_connectManager->disconnect(true);
    if (!self)
        co_return;
    m_settings.reset();
    if (m_isConnected) {
        m_isConnected = false;
        announce(false);
    }
}

// Cuts the network signal before closing the streams, so onConnectivity cannot add to a closed
// one. The session and its flag are left alone; logout and close deal with those.
QCoro::Task<> SMBStateListener::dispose()
{
    QObject::disconnect(m_connectivitySubscription);
    connectivityChanged.close();
    connectChanged.close();
    cancelPendingPing();
    QObject::disconnect(this, &SMBStateListener::changed, nullptr, nullptr);
    co_return;
}
