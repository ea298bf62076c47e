/*
 * Hands out the transport for a run, looking at the SMB state anew on each call. Each transport is
 * built on first use and then kept, so a change of connection switches between two lasting
 * objects. The tool owns both, and callers get plain pointers that are valid only while it lives.
 */
#include "download/internal/downloader/download_tool.h"

#include "download/internal/downloader/download_transport_http.h"
#include "download/internal/downloader/download_transport_samba.h"

#include <core/smb/smb_constants.h>
#include <core/smb/smb_state_listener.h>
#include <login/repository/login_state.h>

DownloadTool::DownloadTool(LoginState *login, SMBStateListener *smb) : m_login(login), m_smb(smb) {}
// Defined here because destroying the unique_ptr members needs the full transport types, which the
// header only declares.
DownloadTool::~DownloadTool() = default;

bool DownloadTool::isSMBConnected() const
{
    return m_smb && m_smb->isConnected();
}

DownloadTransport *DownloadTool::transporter()
{
    if (isSMBConnected())
        return sambaTransporter();
    return httpTransporter();
}

DownloadTransportSamba *DownloadTool::sambaTransporter()
{
    if (!m_samba) {
        m_samba = std::make_unique<DownloadTransportSamba>([](const QString &m) { SMBConstants::print(m); });
        // The lambda holds its own weak pointer, not the tool, and looks up the manager at each
        // call; once the listener has gone it answers null.
        QPointer<SMBStateListener> smb = m_smb;
        m_samba->setConnectManagerSource(
            [smb]() -> SMBConnectManager * { return smb ? smb->connectManager() : nullptr; });
    }
    return m_samba.get();
}

DownloadTransportHttp *DownloadTool::httpTransporter()
{
    if (!m_http)
        m_http = std::make_unique<DownloadTransportHttp>(m_login.data());
    return m_http.get();
}
