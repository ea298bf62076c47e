#include "QZVideoTransformer/qzvt_remote_client.h"

#include "QZVideoTransformer/qzvt_redirect_policy.h"
#include "QZVideoTransformer/qzvt_url_utils.h"

#include <platform/smb/qz_smb_client.h>

#include <QMap>

#include <httplib.h>

namespace {

constexpr time_t kConnectTimeoutSeconds = 15;
constexpr time_t kReadTimeoutSeconds = 30;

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
    if (slash < 0 || (question >= 0 && question < slash))
        slash = question;
    QString authority = slash < 0 ? url.mid(scheme + 3) : url.mid(scheme + 3, slash - scheme - 3);
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (authority.isEmpty())
        return false;
    *origin = (url.left(scheme) + QStringLiteral("://") + authority).toStdString();
    QString rest = slash < 0 ? QStringLiteral("/") : url.mid(slash);
    if (rest.startsWith(QLatin1Char('?')))
        rest.prepend(QLatin1Char('/'));
    const int hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    *target = rest.toStdString();
    return true;
}

QZVTError QZVTHttpClient::transportError(int code)
{
    return {QStringLiteral("httplib"), 1000 + code,
            QString::fromStdString(httplib::to_string(static_cast<httplib::Error>(code)))};
}

QZVTHttpClient::Request QZVTHttpClient::buildRequest() const
{
    std::string origin;
    Request request;
    splitUrl(m_url, &origin, &request.target);
    return request;
}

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
    request.rangeHeader = false;
    request.plainAnswerIsRange = true;
    return request;
}

QZVTError QZVTHttpClient::start(QZVTRemoteClientDelegate &delegate)
{
    std::string origin;
    std::string ignored;
    if (!splitUrl(m_url, &origin, &ignored))
        return QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                             QStringLiteral("http response error :bad address"));
    const Request request = buildRequest();
    httplib::Client *client = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return {};
        m_client = std::make_unique<httplib::Client>(origin);
        client = m_client.get();
    }
    client->set_connection_timeout(kConnectTimeoutSeconds);
    client->set_read_timeout(kReadTimeoutSeconds);
    // Redirects are followed below, on the same origin only.
    client->set_follow_location(false);
    client->set_keep_alive(false);
    // The target is escaped already; the client must send it as it is.
    client->set_url_encode(false);
    client->set_decompress(false);

    httplib::Headers headers;
    if (request.rangeHeader)
        headers.emplace("Range", QZVTGetHttpHeaderFieldValue(m_range).toStdString());
    QZVTLogger::logWithFormatString(
        QStringLiteral("HTTPClient start request url :%1 \n headers : %2\n")
            .arg(QZVTURLUtils::redactedUrl(m_url),
                 QZVTGetHttpHeaderFieldValue(request.rangeHeader ? m_range : QZVTDataRangeInvalid())));

    QZVTError error;
    bool delegateStopped = false;
    qint64 skip = 0;
    qint64 remaining = QZVTGetLengthOfRange(m_range);
    std::string location;  // the answer was a redirect to there
    auto onResponse = [&](const httplib::Response &response) {
        if (QZVTRedirectPolicy::isRedirect(response.status) && response.has_header("Location")) {
            location = response.get_header_value("Location");
            return false;
        }
        if (response.status != 200 && response.status != 206) {
            error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                  QStringLiteral("http response error :%1 %2")
                                                      .arg(response.status)
                                                      .arg(QString::fromStdString(response.reason)));
            QZVTLogger::logWithFormatString(QStringLiteral("Http response error :%1").arg(error.message));
            return false;
        }
        // Where the body starts in the file: only then do its bytes go to the right places.
        qint64 bodyStart = m_range.start;
        if (response.status == 206) {
            const qint64 start = contentRangeStart(response.get_header_value("Content-Range"));
            if (start >= 0)
                bodyStart = start;
        } else if (!request.plainAnswerIsRange) {
            bodyStart = 0;
        } else if (response.has_header("Content-Length")) {
            const qint64 length = QByteArray::fromStdString(response.get_header_value("Content-Length")).toLongLong();
            if (length > QZVTGetLengthOfRange(m_range))
                bodyStart = 0;
        }
        if (bodyStart > m_range.start) {
            error = QZVTErrorUtils::errorWithCode(
                QZVTErrorUtils::HttpResponse,
                QStringLiteral("http response error :answer starts at %1, asked %2").arg(bodyStart).arg(m_range.start));
            QZVTLogger::logWithFormatString(QStringLiteral("Http response error :%1").arg(error.message));
            return false;
        }
        skip = m_range.start - bodyStart;
        delegate.clientDidReceivedResponse();
        return true;
    };
    auto onData = [&](const char *data, size_t length) {
        qint64 n = qint64(length);
        if (skip > 0) {
            const qint64 dropped = qMin(skip, n);
            skip -= dropped;
            data += dropped;
            n -= dropped;
        }
        n = qMin(n, remaining);
        if (n > 0) {
            remaining -= n;
            if (!delegate.clientDidReceivedData(data, n)) {
                delegateStopped = true;
                return false;
            }
        }
        return remaining > 0;
    };
    std::string target = request.target;
    QString current = QString::fromStdString(origin + target);
    httplib::Result result = client->Get(target, headers, onResponse, onData);
    for (int hops = 0; !location.empty(); ++hops) {
        const std::optional<QZVTRedirectPolicy::Hop> hop = QZVTRedirectPolicy::follow(current, location);
        if (!hop || hops >= QZVTRedirectPolicy::kMaxRedirects) {
            error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                  QStringLiteral("http response error :redirect not followed"));
            QZVTLogger::logWithFormatString(QStringLiteral("Http response error :%1").arg(error.message));
            break;
        }
        location.clear();
        current = hop->url;
        target = hop->target;
        result = client->Get(target, headers, onResponse, onData);
    }
    QZVTLogger::debug(QStringLiteral("Http task didCompleteWithError :%1").arg(error ? error.message : QString()));
    if (error)
        return error;
    if (!result && remaining > 0 && !delegateStopped) {
        std::lock_guard lock(m_mutex);
        if (!m_closed)
            return transportError(int(result.error()));
    }
    return {};
}

void QZVTHttpClient::close()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_closed = true;
    if (m_client)
        m_client->stop();
    QZVTLogger::debug(QStringLiteral("HTTPClient did closed"));
}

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
            if (!responded) {
                delegate.clientDidReceivedResponse();
                responded = true;
            }
            received += length;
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
    if (error && !m_downloadStop && !delegateStopped)
        return {QStringLiteral("smb"), error.code, error.description};
    return {};
}
