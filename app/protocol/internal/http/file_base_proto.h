#pragma once

#include "protocol/http/nas_response.h"
#include "protocol/internal/http/nas_request.h"
#include "protocol/internal/http/nas_url.h"

#include <http/http_client.h>

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>

#include <optional>

class CancelToken;

/**
 * Sends one NAS protocol request through the control server: the envelope {"method", "type",
 * "data"} as a JSON body (members in their declared order), on "nas/rd_center/sdk/data/get" for
 * a method declared get and "nas/rd_center/data/get" otherwise. Every outcome, transport
 * failures included, comes back as a CommonNasResponse; nothing throws.
 */
class FileBaseProto
{
public:
    static constexpr int kDefaultReceiveTimeoutMs = 10000;
    // What a request sent with kDefaultReceiveTimeoutMs waits in its place (tests; 0: as long as
    // the answer takes).
    static void setDefaultReceiveTimeoutMs(int ms);
    static inline const QString kDataPath = QStringLiteral("nas/rd_center/data/get");
    static inline const QString kSdkDataPath = QStringLiteral("nas/rd_center/sdk/data/get");

    virtual ~FileBaseProto() = default;

    // Sent through `client` (for the user it is bound to). `mockData` stands in for the HTTP answer
    // and nothing is sent; cancelling `token` ends the request with "-4".
    static QCoro::Task<CommonNasResponse> execNasRequest(const HttpClient &client, const NasURL &url,
                                                         const NasRequest &request,
                                                         std::optional<QVariantMap> mockData = std::nullopt,
                                                         int receiveTimeout = kDefaultReceiveTimeoutMs,
                                                         CancelToken *token = nullptr);

    // The JSON body of the envelope; the request map nested under "data".
    static QByteArray envelopeBody(const NasURL &url, const NasRequest &request);

    // The control server client this request object sends through (by default one bound to no
    // user, whose requests are refused).
    void useClient(HttpClient client) { m_client = std::move(client); }

protected:
    // execNasRequest() through this object's client.
    QCoro::Task<CommonNasResponse> exec(const NasURL &url, const NasRequest &request,
                                        std::optional<QVariantMap> mockData = std::nullopt,
                                        int receiveTimeout = kDefaultReceiveTimeoutMs,
                                        CancelToken *token = nullptr) const;

private:
    static QCoro::Task<CommonNasResponse> request(const HttpClient &client, const NasURL &url,
                                                  const NasRequest &request, std::optional<QVariantMap> mockData,
                                                  int receiveTimeout, CancelToken *token);
    static QCoro::Task<CommonNasResponse> send(HttpClient client, QString path, QByteArray body, int receiveTimeout,
                                               QPointer<CancelToken> token);

    std::optional<HttpClient> m_client;
};
