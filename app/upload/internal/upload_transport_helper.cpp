/*
 * Picks the transport anew at each call: a forced one first, then SMB while connected, otherwise
 * HTTP. Both kinds are made on first use and kept, so a change of connection discards neither.
 */
#include "upload/internal/upload_transport_helper.h"

#include "upload/internal/upload_transport_http.h"
#include "upload/internal/upload_transport_samba.h"

#include <core/smb/smb_state_listener.h>

namespace {
UploadTransport *s_override = nullptr;
}

UploadTransportHelper::UploadTransportHelper(SMBStateListener *smb, std::shared_ptr<FileHttpClient> files)
    : m_smb(smb), m_files(std::move(files))
{
}

// Defined here because the unique_ptr members need the complete transport types, which the header
// only declares.
UploadTransportHelper::~UploadTransportHelper() = default;

bool UploadTransportHelper::usesSamba() const
{
    return m_smb && m_smb->isConnected();
}

UploadTransport *UploadTransportHelper::transporter()
{
    if (s_override)
        return s_override;
    if (usesSamba())
        return sambaTransporter();
    return httpTransporter();
}

UploadTransportSamba *UploadTransportHelper::sambaTransporter()
{
    if (!m_samba) {
        m_samba = std::make_unique<UploadTransportSamba>();
        // The lambda captures this guarded pointer, so it yields null once the listener is gone.
        QPointer<SMBStateListener> smb = m_smb;
        m_samba->setConnectManagerSource(
            [smb]() -> SMBConnectManager * { return smb ? smb->connectManager() : nullptr; });
    }
    return m_samba.get();
}

UploadTransportHttp *UploadTransportHelper::httpTransporter()
{
    if (!m_http)
        m_http = std::make_unique<UploadTransportHttp>(m_files);
    return m_http.get();
}

void UploadTransportHelper::setTransportOverride(UploadTransport *transport)
{
    s_override = transport;
}
