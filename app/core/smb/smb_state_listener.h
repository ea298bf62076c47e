#pragma once

#include "core/smb/smb_constants.h"

#include <kit/replay_subject.h>
#include <login/model/smb_connect_conf.h>
#include <platform/connectivity.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ReachabilityProbe;
class SMBConnectManager;

/**
 * Decides whether transfers go to the NAS over SMB right now. It follows the phone's
 * connectivity, keeps the SMB settings sign-in hands over, checks that the NAS answers at its
 * home-network address before connecting, and publishes whether SMB is connected.
 *
 * Guarantees: the SMB credentials go only to the host of the current settings, and only after a
 * reachability check of that same host passed; a check superseded by a newer Wi-Fi change, new
 * settings or logout is never applied. changed() fires after every change of the connection
 * state; connectChanged replays the last announced state to new listeners (nothing before the
 * first announcement). Switching to SMB is announced to the user (a toast). One per signed-in
 * session, which makes it and closes it at logout; on the UI thread.
 */
class SMBStateListener : public QObject
{
    Q_OBJECT
public:
    SMBStateListener();
    ~SMBStateListener() override;

    // The session's listener, or null signed out (no settings, no connection).
    static SMBStateListener *current();

    // The connected flag after each announced change.
    kit::ReplaySubject<bool> connectChanged;
    // Every connectivity type the platform reported.
    kit::ReplaySubject<platform::NetworkType> connectivityChanged;

    bool isConnected() const { return m_isConnected; }
    SMBConnectManager *connectManager() const { return m_connectManager.get(); }
    // Nothing before the first connectivity report.
    std::optional<NetworkState> networkState() const;
    // Counts as up before the first connectivity report.
    bool networkConnected() const;
    const std::optional<SMBConnectConf> &connectConf() const { return m_settings; }

    // New settings from sign-in; settings without host or share name, or equal to the current
    // ones, are ignored.
    QCoro::Task<> setConnectConf(SMBConnectConf conf);
    // Disconnects for good and forgets the settings.
    QCoro::Task<> logout();
    QCoro::Task<> dispose();
    // The session ends: no more checks or announcements; a connection still open is closed in the
    // background, with the connect manager handed to that call.
    void close();

signals:
    void changed();

private:
    void onConnectivity(platform::NetworkType type);
    QCoro::Task<> pingAfterWifi();
    void applyPingResult(bool passed);
    QCoro::Task<> connectAfterPing();
    QCoro::Task<> applyConnectConf(SMBConnectConf *handedOver);
    // Starts a check of the current settings' host; the previous check is cancelled.
    ReachabilityProbe *startPing(const QString &host);
    void cancelPendingPing();
    void announce(bool connected);
    void disconnectInBackground();

    std::unique_ptr<SMBConnectManager> m_connectManager;
    bool m_isConnected = false;
    std::optional<platform::NetworkType> m_lastConnectivity;
    std::optional<SMBConnectConf> m_settings;
    QPointer<ReachabilityProbe> m_pendingPing;
    QMetaObject::Connection m_connectivitySubscription;
};
