/*
 * Keeps the SMB and network state in one process-wide object and announces changes to it.
 */
#include "common/smb/smb_state_listener.h"

SMBStateListener &SMBStateListener::get()
{
    static SMBStateListener *instance = new SMBStateListener();
    return *instance;
}

void SMBStateListener::setConnected(bool connected)
{
    // Set before both notifications, so a listener that calls isConnected() reads the new value.
    m_connected = connected;
    connectChanged.add(connected);
    emit changed();
}

void SMBStateListener::setNetworkConnected(bool connected)
{
    if (m_networkConnected == connected)
        return;
    m_networkConnected = connected;
    emit changed();
}
