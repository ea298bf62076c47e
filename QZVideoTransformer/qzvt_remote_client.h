#pragma once

#include "QZVideoTransformer/qzvt_data_range.h"
#include "QZVideoTransformer/qzvt_error_utils.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// What a remote client tells the one it fetches for. Called on the client's thread.
class QZVTRemoteClientDelegate
{
public:
    virtual ~QZVTRemoteClientDelegate() = default;
    // The source answered and the bytes of the range follow.
    virtual void clientDidReceivedResponse() = 0;
    // The next bytes of the range, in order from its first byte; false stops the download.
    virtual bool clientDidReceivedData(const char *data, qint64 length) = 0;
};

/**
 * Fetches one byte range of one source. start() runs the whole download on the calling thread
 * and hands the delegate exactly the bytes of the range, in order, never more: a source that
 * ignores the range and sends more is skipped to the asked offset and cut at its end. close() may
 * come from any thread and ends a running start() soon.
 */
class QZVTRemoteClient
{
public:
    virtual ~QZVTRemoteClient() = default;
    // SMB, NAS or plain HTTP by the kind of the address.
    static std::unique_ptr<QZVTRemoteClient> clientWithUrl(const QString &url, QZVTDataRange range);

    // Code 0 when the source ended the body (possibly short of the range) or the range is complete.
    virtual QZVTError start(QZVTRemoteClientDelegate &delegate) = 0;
    virtual void close() = 0;

    const QZVTDataRange &range() const { return m_range; }

protected:
    QZVTRemoteClient(QString url, QZVTDataRange range) : m_url(std::move(url)), m_range(range) {}

    const QString m_url;
    const QZVTDataRange m_range;
};

// A GET with a "Range" field. The body is read in large pieces (libcurl with a 256 KiB buffer):
// a read per 4 KiB with a wait before each cost more than the rest of a cold play together.
class QZVTHttpClient : public QZVTRemoteClient
{
public:
    QZVTHttpClient(QString url, QZVTDataRange range);
    ~QZVTHttpClient() override;

    QZVTError start(QZVTRemoteClientDelegate &delegate) override;
    void close() override;

    // "http://host:port" and the request target of an address.
    static bool splitUrl(const QString &url, std::string *origin, std::string *target);
    // An error of the small requests' transport (cpp-httplib).
    static QZVTError transportError(int code);

protected:
    struct Request
    {
        std::string target;
        bool rangeHeader = true;
        // Whether a 200 answer holds just the asked bytes (NAS) or the whole file (HTTP).
        bool plainAnswerIsRange = false;
    };
    virtual Request buildRequest() const;

private:
    struct Transfer;
    static int openedSocket(void *self, int family, int type, int protocol);
    static int closedSocket(void *self, int socket);

    std::mutex m_mutex;
    int m_socket = -1;      // guarded by m_mutex; the transfer's connection, shut down by close()
    bool m_closed = false;  // guarded by m_mutex
};

// The NAS transfer server: the range goes in the query as "offset" and "length".
class QZVTNASClient : public QZVTHttpClient
{
public:
    using QZVTHttpClient::QZVTHttpClient;

protected:
    Request buildRequest() const override;
};

// Ranged reads on the SMB connection the SMB plug-in opened; never connects by itself.
class QZVTSMBClient : public QZVTRemoteClient
{
public:
    QZVTSMBClient(QString url, QZVTDataRange range) : QZVTRemoteClient(std::move(url), range) {}

    QZVTError start(QZVTRemoteClientDelegate &delegate) override;
    void close() override { m_downloadStop = true; }

private:
    std::atomic_bool m_downloadStop{false};
};
