#pragma once

#include <kit/replay_subject.h>

#include <QObject>

/**
 * The one SMB state listener: whether the NAS is reachable over SMB on the home network and
 * whether the device has a network at all. connectChanged replays its latest value to new
 * listeners; changed() fires on every change, for widgets that follow the listener.
 */
class SMBStateListener : public QObject
{
    Q_OBJECT
public:
    static SMBStateListener &get();

    kit::ReplaySubject<bool> connectChanged;

    bool isConnected() const { return m_connected; }
    bool networkConnected() const { return m_networkConnected; }

    // The SMB layer reports its connection state here; every report is delivered.
    void setConnected(bool connected);
    void setNetworkConnected(bool connected);

signals:
    void changed();

private:
    SMBStateListener() = default;
    bool m_connected = false;
    bool m_networkConnected = true;
};
