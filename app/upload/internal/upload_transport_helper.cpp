#include "upload/internal/upload_transport_helper.h"

#include "upload/internal/upload_transport_http.h"
#include "upload/internal/upload_transport_samba.h"

#include <core/smb/smb_state_listener.h>

namespace {
UploadTransport *s_override = nullptr;
}

UploadTransportHelper::UploadTransportHelper() = default;
UploadTransportHelper::~UploadTransportHelper() = default;

bool UploadTransportHelper::usesSamba() const
{
    return SMBStateListener::sessionConnected();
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
        m_samba->setConnectManagerSource([] { return SMBStateListener::sessionConnectManager(); });
    }
    return m_samba.get();
}

UploadTransportHttp *UploadTransportHelper::httpTransporter()
{
    if (!m_http)
        m_http = std::make_unique<UploadTransportHttp>();
    return m_http.get();
}

void UploadTransportHelper::setTransportOverride(UploadTransport *transport)
{
    s_override = transport;
}
