#pragma once

#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_resource_info.h"

#include <memory>
#include <mutex>
#include <optional>

class QZVTDataStorage;
namespace httplib {
class Client;
}

struct QZVTResourceInfoResult
{
    std::optional<QZVTResourceInfo> info;
    QZVTError error;
};

/**
 * Learns the resource information a provider needs: from the index, or from the source itself
 * (an HTTP probe of two bytes, the NAS address's own "size" and "md5", an SMB stat). Information
 * fetched fresh is compared with the stored one; when the source changed, the resource's cached
 * segments are deleted before anything is served from them. Calls block; close() ends a probe.
 */
class QZVTResourceInfoProvider
{
public:
    virtual ~QZVTResourceInfoProvider() = default;
    static std::unique_ptr<QZVTResourceInfoProvider> providerWithRequest(const QZVTDataRequest &request,
                                                                         QZVTDataStorage &storage);

    // From the source when `refresh` is set or nothing is stored, else the stored information.
    QZVTResourceInfoResult fetchResourceInfo(bool refresh);
    virtual void close() {}

protected:
    QZVTResourceInfoProvider(QZVTDataRequest request, QZVTDataStorage &storage)
        : m_request(std::move(request)), m_storage(storage)
    {
    }
    virtual QZVTResourceInfoResult fetchResourceInfoFromRemote() = 0;
    QZVTResourceInfoResult compareWithResourceInfo(const std::optional<QZVTResourceInfo> &fresh);

    const QZVTDataRequest m_request;
    QZVTDataStorage &m_storage;
};

class QZVTHTTPResourceInfoProvider : public QZVTResourceInfoProvider
{
public:
    using QZVTResourceInfoProvider::QZVTResourceInfoProvider;
    void close() override;

protected:
    QZVTResourceInfoResult fetchResourceInfoFromRemote() override;

private:
    std::mutex m_mutex;
    bool m_closed = false;                       // guarded by m_mutex
    httplib::Client *m_runningClient = nullptr;  // the probe under way; guarded by m_mutex
};

class QZVTNASResourceInfoProvider : public QZVTResourceInfoProvider
{
public:
    using QZVTResourceInfoProvider::QZVTResourceInfoProvider;

protected:
    QZVTResourceInfoResult fetchResourceInfoFromRemote() override;
};

class QZVTSMBResourceInfoProvider : public QZVTResourceInfoProvider
{
public:
    using QZVTResourceInfoProvider::QZVTResourceInfoProvider;

protected:
    QZVTResourceInfoResult fetchResourceInfoFromRemote() override;
};
