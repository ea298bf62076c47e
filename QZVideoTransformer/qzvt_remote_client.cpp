/*
 * Streams one byte range of a remote source to a delegate, over HTTP with libcurl or over SMB. For
 * HTTP, start() runs the request that buildRequest() describes, and libcurl calls back into
 * Transfer: header() gathers the fields and decides at the blank line whether the body is taken,
 * then body() cuts the bytes to the range and hands them on. A redirect ends its transfer and is
 * followed by a loop in start(). m_mutex guards m_closed and m_socket, through which close() ends
 * a transfer that is still running.
 */
#include "QZVideoTransformer/qzvt_remote_client.h"

#include "QZVideoTransformer/qzvt_redirect_policy.h"
#include "QZVideoTransformer/qzvt_url_utils.h"

#include <platform/smb/qz_smb_client.h>
#include <platform/tls_trust.h>

#include <QFile>

#include <QMap>

#include <curl/curl.h>
#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr time_t kConnectTimeoutSeconds = 15;
constexpr time_t kReadTimeoutSeconds = 30;
// Typed long because curl_easy_setopt is variadic and reads a long for this option.
constexpr long kReceiveBuffer = 256 * 1024;

// First byte of a "Content-Range: bytes a-b/total" value; -1 when it has none.
qint64 contentRangeStart(const std::string &value)
{
    const QByteArray v = QByteArray::fromStdString(value).trimmed();
    if (!v.startsWith("bytes "))
        return -1;
    bool ok = false;
    const qint64 start = v.mid(6).split('-').value(0).trimmed().toLongLong(&ok);
    return ok ? start : -1;
}

}  // namespace

std::unique_ptr<QZVTRemoteClient> QZVTRemoteClient::clientWithUrl(const QString &url, QZVTDataRange range)
{
    // HTTP leaves the switch instead of returning, so a kind without a case here gets the HTTP
    // client too.
    switch (QZVTURLUtils::kindOfUrl(url)) {
        case QZVTSourceKind::SMB:
            return std::make_unique<QZVTSMBClient>(url, range);
        case QZVTSourceKind::NAS:
            return std::make_unique<QZVTNASClient>(url, range);
        case QZVTSourceKind::HTTP:
            break;
    }
    return std::make_unique<QZVTHttpClient>(url, range);
}

QZVTHttpClient::QZVTHttpClient(QString url, QZVTDataRange range) : QZVTRemoteClient(std::move(url), range) {}

QZVTHttpClient::~QZVTHttpClient() = default;

bool QZVTHttpClient::splitUrl(const QString &url, std::string *origin, std::string *target)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    if (scheme <= 0)
        return false;
    int slash = url.indexOf(QLatin1Char('/'), scheme + 3);
    const int question = url.indexOf(QLatin1Char('?'), scheme + 3);
    // A question mark before the first slash ends the authority, as in "host?x=/a", where the
    // slash belongs to the query. With neither present, slash stays -1.
    if (slash < 0 || (question >= 0 && question < slash))
        slash = question;
    QString authority = slash < 0 ? url.mid(scheme + 3) : url.mid(scheme + 3, slash - scheme - 3);
    // The last "@" ends the user info, so an earlier one is dropped along with it.
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (authority.isEmpty())
        return false;
    *origin = (url.left(scheme) + QStringLiteral("://") + authority).toStdString();
    QString rest = slash < 0 ? QStringLiteral("/") : url.mid(slash);
    if (rest.startsWith(QLatin1Char('?')))
        rest.prepend(QLatin1Char('/'));
    // A fragment is for the client alone and is not part of an HTTP request.
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    *target = rest.toStdString();
    return true;
}

QZVTError QZVTHttpClient::transportError(int code)
{
    // httplib's codes are moved up by 1000 and curl's, in start(), by 2000, so the numbers do not
    // overlap.
    return {QStringLiteral("httplib"), 1000 + code,
            QString::fromStdString(httplib::to_string(static_cast<httplib::Error>(code)))};
}

QZVTHttpClient::Request QZVTHttpClient::buildRequest() const
{
    std::string origin;
    Request request;
    // start() has split the same address successfully before it calls this, so the result is not
    // checked here.
    splitUrl(m_url, &origin, &request.target);
    return request;
}

// Asks for the range with offset and length parameters. The query is built anew, so parameters of
// the address that are not inserted here do not reach the source.
QZVTNASClient::Request QZVTNASClient::buildRequest() const
{
    std::string origin;
    Request request;
    splitUrl(m_url, &origin, &request.target);
    const QMap<QString, QString> params = QZVTURLUtils::parseParametersFormUrl(m_url);
    QMap<QString, QString> query;
    query.insert(QStringLiteral("filenamepath"), params.value(QStringLiteral("filenamepath")));
    query.insert(QStringLiteral("fileName"), params.value(QStringLiteral("fileName")));
    query.insert(QStringLiteral("offset"), QString::number(m_range.start));
    query.insert(QStringLiteral("length"), QString::number(QZVTGetLengthOfRange(m_range)));
    query.insert(QStringLiteral("uploadToken"), params.value(QStringLiteral("uploadToken")));
    const QString base = QString::fromStdString(request.target).section(QLatin1Char('?'), 0, 0);
    request.target = QZVTURLUtils::buildUrlWithParams(query, base).toStdString();
    // No Range header is sent, and a 200 answer is then expected to hold just the range;
    // takeAnswer() relies on the second flag for that.
    request.rangeHeader = false;
    request.plainAnswerIsRange = true;
    return request;
}

// One answer of the source as libcurl hands it over: its header fields, then its body.
struct QZVTHttpClient::Transfer
{
    QZVTHttpClient *client = nullptr;
    CURL *curl = nullptr;
    QZVTRemoteClientDelegate *delegate = nullptr;
    const Request *request = nullptr;
    std::string location;      // the answer was a redirect to there
    std::string contentRange;  // of the answer under way
    std::string contentLength;
    QZVTError error;
    bool answered = false;  // the delegate was told the bytes follow
    // Set when the delegate refuses data, so that start() does not report the aborted transfer as
    // a failure.
    bool delegateStopped = false;
    // Body bytes still to be dropped before the first one asked for.
    qint64 skip = 0;
    // Bytes of the range still owed to the delegate.
    qint64 remaining = 0;

    // At the end of an answer's header: whether its body is taken.
    bool takeAnswer()
    {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // location stays set here as the signal for the loop in start(), and returning false ends
        // the transfer before the redirect's own body is read. A redirect without a location falls
        // through to the status check and becomes an error.
        if (QZVTRedirectPolicy::isRedirect(int(status)) && !location.empty())
            return false;
        location.clear();
        if (status != 200 && status != 206) {
            error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                  QStringLiteral("http response error :%1").arg(status));
            QZVTLogger::logWithFormatString(QStringLiteral("Http response error :%1").arg(error.message));
            return false;
        }
        const QZVTDataRange &range = client->m_range;
        // Where the body starts in the file: only then do its bytes go to the right places.
        qint64 bodyStart = range.start;
        if (status == 206) {
            const qint64 start = contentRangeStart(contentRange);
            if (start >= 0)
                bodyStart = start;
        } else if (!request->plainAnswerIsRange) {
            // The source ignored the Range header and sends the whole file. For a range starting
            // at 1000, skip becomes 1000.
            bodyStart = 0;
        } else if (!contentLength.empty()) {
            // More bytes than asked for mean that offset and length were not honoured, so the body
            // is taken to begin at the start of the file. Without a Content-Length it is taken to
            // begin at the range's start.
            if (QByteArray::fromStdString(contentLength).trimmed().toLongLong() > QZVTGetLengthOfRange(range))
                bodyStart = 0;
        }
        // An answer starting at 1500 cannot supply bytes 1000 to 1499 of a range starting at 1000.
        // One that starts too early is usable, since body() drops the surplus.
        if (bodyStart > range.start) {
            error = QZVTErrorUtils::errorWithCode(
                QZVTErrorUtils::HttpResponse,
                QStringLiteral("http response error :answer starts at %1, asked %2").arg(bodyStart).arg(range.start));
            QZVTLogger::logWithFormatString(QStringLiteral("Http response error :%1").arg(error.message));
            return false;
        }
        skip = range.start - bodyStart;
        // Set before any body byte arrives, as body() refuses data until then. Redirects and error
        // answers do not get this far, so the delegate hears only of an answer whose bytes are
        // wanted.
        answered = true;
        delegate->clientDidReceivedResponse();
        return true;
    }

    // libcurl calls this for each header line. A return value other than the line's length makes
    // it abort the transfer, which is how a refusal by takeAnswer() takes effect.
    static size_t header(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<Transfer *>(self);
        const size_t length = size * count;
        const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new answer (after an interim one): its own fields only.
            t->location.clear();
            t->contentRange.clear();
            t->contentLength.clear();
        } else if (line.isEmpty()) {
            return t->takeAnswer() ? length : 0;
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            // HTTP field names are case-insensitive, hence the lower case before comparing.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const std::string value = line.mid(colon + 1).trimmed().toStdString();
            if (name == "location")
                t->location = value;
            else if (name == "content-range")
                t->contentRange = value;
            else if (name == "content-length")
                t->contentLength = value;
        }
        return length;
    }

    // Returning less than the full length makes curl stop with a write error. That is used on
    // purpose when the delegate stops and when the range is complete; start() tells these from
    // real failures by delegateStopped and remaining.
    static size_t body(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<Transfer *>(self);
        const size_t length = size * count;
        if (!t->answered)
            return 0;
        qint64 n = qint64(length);
        // With skip at 1000 and chunks of 600 bytes, the first chunk is dropped whole, and the
        // second loses 400 bytes and passes on 200.
        if (t->skip > 0) {
            const qint64 dropped = qMin(t->skip, n);
            t->skip -= dropped;
            data += dropped;
            n -= dropped;
        }
        // The source may send past the end of the range; the delegate must not get those bytes.
        n = qMin(n, t->remaining);
        if (n > 0) {
            t->remaining -= n;
            if (!t->delegate->clientDidReceivedData(data, n)) {
                t->delegateStopped = true;
                return 0;
            }
        }
        return t->remaining > 0 ? length : 0;
    }

    // A non-zero result aborts the transfer. This catches a close() that comes while there is no
    // socket to shut down.
    static int progress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto *t = static_cast<Transfer *>(self);
        std::lock_guard lock(t->client->m_mutex);
        return t->client->m_closed ? 1 : 0;
    }
};

// Testing m_closed and recording the socket happen under one lock. Thus close() either finds the
// socket and shuts it down, or has set m_closed first and no socket is made.
int QZVTHttpClient::openedSocket(void *self, int family, int type, int protocol)
{
    auto *client = static_cast<QZVTHttpClient *>(self);
    std::lock_guard lock(client->m_mutex);
    if (client->m_closed)
        return CURL_SOCKET_BAD;
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        client->m_socket = fd;
    return fd;
}

// m_socket is cleared under the lock before the descriptor is closed: the system may reuse the
// number at once, and close() must not shut down a socket that belongs to something else.
int QZVTHttpClient::closedSocket(void *self, int socket)
{
    auto *client = static_cast<QZVTHttpClient *>(self);
    std::lock_guard lock(client->m_mutex);
    // Curl may have opened another socket since, for instance while trying a second address; that
    // newer one stays recorded.
    if (client->m_socket == socket)
        client->m_socket = -1;
    return ::close(socket);
}

// Blocks the calling thread until the transfer is over. A delegate that stops and a close() during
// the transfer are not failures, so curl's abort is then not reported.
QZVTError QZVTHttpClient::start(QZVTRemoteClientDelegate &delegate)
{
    std::string origin;
    std::string ignored;
    if (!splitUrl(m_url, &origin, &ignored))
        return QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                             QStringLiteral("http response error :bad address"));
    const Request request = buildRequest();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return {};
    }
    // A local static is initialised once even if several threads arrive together; the others wait
    // for it.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
    if (initialised != CURLE_OK || !curl)
        return QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                             QStringLiteral("http response error :no transport"));
    CURL *handle = curl.get();
    Transfer transfer;
    transfer.client = this;
    transfer.curl = handle;
    transfer.delegate = &delegate;
    transfer.request = &request;
    transfer.remaining = QZVTGetLengthOfRange(m_range);

    std::unique_ptr<curl_slist, void (*)(curl_slist *)> headers(nullptr, curl_slist_free_all);
    if (request.rangeHeader)
        headers.reset(
            curl_slist_append(nullptr, ("Range: " + QZVTGetHttpHeaderFieldValue(m_range).toStdString()).c_str()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // Keeps curl from using the other schemes it may support, such as local files.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The source is asked directly, as it is written: no proxy from the environment, no path
    // segments resolved, no redirect followed but below, on the same origin only.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The connection is closed with its transfer, so m_socket does not go on naming one that idles
    // in curl's pool. A followed redirect opens a new one.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    // Curl may otherwise use signals for time-outs, which does not suit a process with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The module's own trust, as its HTTP client's; unset, curl's own is the system's.
    const QByteArray authorities = QFile::encodeName(platform::TlsTrust::authorityFile());
    // The directory is cleared along with setting the file; otherwise curl's built-in one could
    // add further authorities.
    if (!authorities.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.constData());
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(kConnectTimeoutSeconds));
    // No byte for the read time-out ends the transfer.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(kReadTimeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default, and Transfer::progress would not run without this.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // close() shuts the connection down, which ends a transfer waiting on it at once.
    curl_easy_setopt(
        handle, CURLOPT_OPENSOCKETFUNCTION, +[](void *self, curlsocktype, curl_sockaddr *address) -> curl_socket_t {
            return openedSocket(self, address->family, address->socktype, address->protocol);
        });
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    // The plus turns the lambda into a plain function pointer; the variadic curl_easy_setopt would
    // otherwise be passed the closure object.
    curl_easy_setopt(
        handle, CURLOPT_CLOSESOCKETFUNCTION,
        +[](void *self, curl_socket_t socket) { return closedSocket(self, socket); });
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, this);

    QZVTLogger::logWithFormatString(
        QStringLiteral("HTTPClient start request url :%1 \n headers : %2\n")
            .arg(QZVTURLUtils::redactedUrl(m_url),
                 QZVTGetHttpHeaderFieldValue(request.rangeHeader ? m_range : QZVTDataRangeInvalid())));

    std::string target = request.target;
    // The full address of the latest request, against which a relative location is resolved.
    QString current = QString::fromStdString(origin + target);
    std::string address = origin + target;
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    CURLcode result = curl_easy_perform(handle);
    // Each round follows one redirect on the same handle, so the options set above still hold.
    // Hops 0 to 4 are followed; a sixth redirect in a row is an error.
    for (int hops = 0; !transfer.answered && !transfer.error && !transfer.location.empty(); ++hops) {
        const std::optional<QZVTRedirectPolicy::Hop> hop = QZVTRedirectPolicy::follow(current, transfer.location);
        if (!hop || hops >= QZVTRedirectPolicy::kMaxRedirects) {
            transfer.error = QZVTErrorUtils::errorWithCode(
                QZVTErrorUtils::HttpResponse, QStringLiteral("http response error :redirect not followed"));
            QZVTLogger::logWithFormatString(QStringLiteral("Http response error :%1").arg(transfer.error.message));
            break;
        }
        // If the next attempt fails before any header arrives, a location left over would send the
        // loop round again.
        transfer.location.clear();
        current = hop->url;
        // The first origin can be reused because follow() only returns hops that stay on it.
        address = origin + hop->target;
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        result = curl_easy_perform(handle);
    }
    QZVTLogger::debug(
        QStringLiteral("Http task didCompleteWithError :%1").arg(transfer.error ? transfer.error.message : QString()));
    // Checked before curl's result: refusing an answer also makes curl report a write error, which
    // says less about the cause.
    if (transfer.error)
        return transfer.error;
    if (result != CURLE_OK && transfer.remaining > 0 && !transfer.delegateStopped) {
        std::lock_guard lock(m_mutex);
        if (!m_closed)
            return {QStringLiteral("curl"), 2000 + int(result), QString::fromUtf8(curl_easy_strerror(result))};
    }
    return {};
}

// Meant to run while start() is busy in another thread. It only shuts the socket down and leaves
// closing it to curl, which still holds the descriptor. A start() that comes later sends no
// request.
void QZVTHttpClient::close()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_closed = true;
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    QZVTLogger::debug(QStringLiteral("HTTPClient did closed"));
}

// Reads the range through the shared SMB client, whose callback returns false to end the read. The
// stop flag is tested before and after the delegate is called, so a stop that arrives during that
// call is seen without waiting for another chunk.
QZVTError QZVTSMBClient::start(QZVTRemoteClientDelegate &delegate)
{
    const QString path = QZVTURLUtils::filePathFromSMBUrl(m_url);
    qint64 received = 0;
    bool responded = false;
    bool delegateStopped = false;
    const qint64 total = QZVTGetLengthOfRange(m_range);
    const platform::QZSMBError error =
        platform::QZSMBClient::shared().readRange(path, m_range.start, total, [&](const char *data, qint64 length) {
            if (m_downloadStop)
                return false;
            // The answer is announced with the first chunk, so a read that fails before any data
            // gives the delegate no response, only the returned error.
            if (!responded) {
                delegate.clientDidReceivedResponse();
                responded = true;
            }
            received += length;
            // Tested first so that the message is not put together for every chunk when debug
            // logging is off.
            if (lcVistrel().isDebugEnabled())
                QZVTLogger::debug(QStringLiteral("SMBClient did received data :%1 ,received : %2, total: %3")
                                      .arg(length)
                                      .arg(received)
                                      .arg(total));
            if (!delegate.clientDidReceivedData(data, length)) {
                delegateStopped = true;
                return false;
            }
            return !m_downloadStop.load();
        });
    // An error that follows a wanted stop is a result of the stop and is not reported.
    if (error && !m_downloadStop && !delegateStopped)
        return {QStringLiteral("smb"), error.code, error.description};
    return {};
}
