/*
 * Finds out length, name and validators of a source and keeps the stored record in step with them.
 * providerWithRequest() picks the provider for the kind of address, and fetchResourceInfo()
 * answers from storage or calls that provider's fetchResourceInfoFromRemote(). A fresh record with
 * a usable length passes through compareWithResourceInfo(), which may clear the resource's cache
 * before it returns. Only the HTTP provider overrides close(), which shares the running client
 * with the probe under m_mutex.
 */
#include "QZVideoTransformer/qzvt_resource_info_provider.h"

#include "QZVideoTransformer/qzvt_data_storage.h"
#include "QZVideoTransformer/qzvt_redirect_policy.h"
#include "QZVideoTransformer/qzvt_remote_client.h"
#include "QZVideoTransformer/qzvt_url_utils.h"

#include <platform/smb/qz_smb_client.h>
#include <platform/tls_trust.h>

#include <QFile>

#include <QUrl>

#include <httplib.h>

std::unique_ptr<QZVTResourceInfoProvider> QZVTResourceInfoProvider::providerWithRequest(const QZVTDataRequest &request,
                                                                                        QZVTDataStorage &storage)
{
    switch (QZVTURLUtils::kindOfUrl(request.url)) {
        case QZVTSourceKind::SMB:
            return std::unique_ptr<QZVTResourceInfoProvider>(new QZVTSMBResourceInfoProvider(request, storage));
        case QZVTSourceKind::NAS:
            return std::unique_ptr<QZVTResourceInfoProvider>(new QZVTNASResourceInfoProvider(request, storage));
        case QZVTSourceKind::HTTP:
            break;
    }
    return std::unique_ptr<QZVTResourceInfoProvider>(new QZVTHTTPResourceInfoProvider(request, storage));
}

QZVTResourceInfoResult QZVTResourceInfoProvider::fetchResourceInfo(bool refresh)
{
    // Without `refresh` a stored record is returned as it is, with no look at the source, so a
    // changed file goes unnoticed until a refreshing call.
    if (!refresh) {
        if (std::optional<QZVTResourceInfo> stored = m_storage.queryResourceInfoById(m_request.resourceId))
            return {stored, {}};
    }
    // A failed fetch returns here, before the comparison, so an unreachable source neither clears
    // the cache nor falls back to the stored record.
    QZVTResourceInfoResult fresh = fetchResourceInfoFromRemote();
    if (fresh.error)
        return fresh;
    // Every range and every answer length is computed from this number: a source that names no
    // byte, or fewer than none, is not served.
    if (fresh.info && fresh.info->fileLength <= 0)
        return {std::nullopt, QZVTErrorUtils::errorWithCode(
                                  QZVTErrorUtils::ResourceInfoNotExist,
                                  QStringLiteral("resource info with length %1").arg(fresh.info->fileLength))};
    return compareWithResourceInfo(fresh.info);
}

// Reconciles a fresh record with the stored one. New: store it. Equal: keep and return the stored
// one. Different: clear the cache, then store the new one. The last two outcomes cover a fetch
// that brought neither a record nor an error.
QZVTResourceInfoResult QZVTResourceInfoProvider::compareWithResourceInfo(const std::optional<QZVTResourceInfo> &fresh)
{
    const std::optional<QZVTResourceInfo> stored = m_storage.queryResourceInfoById(m_request.resourceId);
    if (fresh && !stored) {
        m_storage.addResourceInfo(*fresh);
        QZVTLogger::logWithFormatString(
            QStringLiteral("Provider get new resource info : %1").arg(fresh->description()));
        return {fresh, {}};
    }
    // `stored` is set here, since the branch above returned for a fresh record without one. The
    // call goes from stored to fresh, and that direction matters: isEqual() skips the length check
    // only for an unknown length on its own side.
    if (fresh && stored->isEqual(*fresh)) {
        QZVTLogger::logWithFormatString(
            QStringLiteral("Provider get exist resource info : %1").arg(fresh->description()));
        return {stored, {}};
    }
    if (fresh) {
        // Segments of another version of the file must never be served for this one.
        m_storage.cleanCacheSyncWithResourceId(m_request.resourceId);
        m_storage.addResourceInfo(*fresh);
        QZVTLogger::logWithFormatString(
            QStringLiteral("Provider get changed resource info : %1").arg(fresh->description()));
        return {fresh, {}};
    }
    if (stored) {
        QZVTLogger::logWithFormatString(
            QStringLiteral("Provider get exist resource info : %1").arg(stored->description()));
        return {stored, {}};
    }
    return {std::nullopt, QZVTErrorUtils::errorWithCode(QZVTErrorUtils::ResourceInfoNotExist,
                                                        QStringLiteral("resource info not exist"))};
}

namespace {

// The name a browser would save the answer under: Content-Disposition, else the path's last part.
QString suggestedFileName(const httplib::Response &response, const QString &url)
{
    const QByteArray disposition = QByteArray::fromStdString(response.get_header_value("Content-Disposition"));
    const int at = disposition.indexOf("filename=");
    if (at >= 0) {
        // The 9 is the length of "filename=". From `attachment; filename="clip.mp4"; size=5` this
        // takes `"clip.mp4"`, and the step below removes the quotes to leave `clip.mp4`.
        QByteArray name = disposition.mid(at + 9).split(';').value(0).trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
            name = name.mid(1, name.size() - 2);
        if (!name.isEmpty())
            return QString::fromUtf8(name);
    }
    // The text after the last slash: "/films/clip.mp4" gives "clip.mp4", and a path that ends in a
    // slash gives an empty name.
    return QUrl(url).path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
}

}  // namespace

// Sends a small ranged GET and reads only the headers. The response handler fills `result` or
// `location` and then aborts the transfer; the loop around it follows redirects by changing the
// target on the same client.
QZVTResourceInfoResult QZVTHTTPResourceInfoProvider::fetchResourceInfoFromRemote()
{
    std::string origin;
    std::string target;
    if (!QZVTHttpClient::splitUrl(m_request.url, &origin, &target))
        return {std::nullopt, QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                            QStringLiteral("http response error :bad address"))};
    httplib::Client client(origin);
    {
        // The closed check and the publishing of the client share one lock, so a close() from
        // another thread either is seen here or finds the client to stop.
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return {std::nullopt, QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                                QStringLiteral("http response error :closed"))};
        m_runningClient = &client;
    }
    client.set_connection_timeout(15);
    client.set_read_timeout(30);
    // Redirects are followed below, on the same origin only.
    client.set_follow_location(false);
    // The target goes out exactly as splitUrl() or the redirect policy produced it.
    client.set_url_encode(false);
    client.set_keep_alive(false);
    // The module's own trust, as its HTTP client's; unset, the system's.
    if (const QString authorities = platform::TlsTrust::authorityFile(); !authorities.isEmpty())
        client.set_ca_cert_path(QFile::encodeName(authorities).toStdString());
    client.enable_server_certificate_verification(true);
    // Two bytes are enough, because a partial answer names the full length in Content-Range.
    httplib::Headers headers{{"Range", QZVTGetHttpHeaderFieldValue(QZVTMakeRange(0, 1)).toStdString()}};

    QZVTResourceInfoResult result;
    // The handler returns false on purpose, which makes Get() report a cancelled request even
    // after a good answer. This flag tells that apart from a real transport failure.
    bool answered = false;
    std::string location;  // the answer was a redirect to there
    QString current = QString::fromStdString(origin + target);
    // Leave this loop only with break: `client` lives on the stack, and m_runningClient has to be
    // reset below before it is destroyed.
    for (int hops = 0;; ++hops) {
        location.clear();
        const httplib::Result response = client.Get(
            target, headers,
            [&](const httplib::Response &r) {
                answered = true;
                if (QZVTRedirectPolicy::isRedirect(r.status) && r.has_header("Location")) {
                    location = r.get_header_value("Location");
                    return false;
                }
                if (r.status != 200 && r.status != 206) {
                    result.error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                                 QStringLiteral("http response error :%1 %2")
                                                                     .arg(r.status)
                                                                     .arg(QString::fromStdString(r.reason)));
                    return false;
                }
                // The record is made from the address that was asked for, even when a redirect led
                // elsewhere, so its `url` stays the same between probes.
                QZVTResourceInfo info =
                    QZVTResourceInfo::make(QZVTSourceKind::HTTP, m_request.url, m_request.resourceId);
                info.fileName = suggestedFileName(r, m_request.url);
                info.contentType = QString::fromStdString(r.get_header_value("Content-Type"))
                                       .section(QLatin1Char(';'), 0, 0)
                                       .trimmed();
                info.supportHttpRangeRequest = r.get_header_value("Accept-Ranges") == "bytes";
                // "bytes 0-1/5000" splits into "bytes 0-1" and "5000", which gives a length of
                // 5000. A missing header yields a single part and leaves `ok` false.
                const QList<QByteArray> contentRange =
                    QByteArray::fromStdString(r.get_header_value("Content-Range")).split('/');
                bool ok = false;
                if (contentRange.size() == 2)
                    info.fileLength = contentRange.at(1).trimmed().toLongLong(&ok);
                // A 200 answer ignored the range and describes the whole file, so its
                // Content-Length is the length of the file.
                if (!ok && r.has_header("Content-Length"))
                    info.fileLength = QByteArray::fromStdString(r.get_header_value("Content-Length")).toLongLong(&ok);
                if (!ok)
                    info.fileLength = -1;
                info.eTag = QString::fromStdString(r.get_header_value("ETag"));
                info.lastModificationDate = QString::fromStdString(r.get_header_value("Last-Modified"));
                result.info = info;
                return false;  // the body is not needed
            },
            [](const char *, size_t) { return false; });
        if (location.empty()) {
            if (!result.error && !answered)
                result.error = QZVTHttpClient::transportError(int(response.error()));
            break;
        }
        const std::optional<QZVTRedirectPolicy::Hop> hop = QZVTRedirectPolicy::follow(current, location);
        // `hops` is 0 at the first answer, so exactly kMaxRedirects redirects are followed and the
        // next one ends in an error.
        if (!hop || hops >= QZVTRedirectPolicy::kMaxRedirects) {
            result.error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                         QStringLiteral("http response error :redirect not followed"));
            break;
        }
        // A later Location is resolved against the address that sent it, not against the first
        // one.
        current = hop->url;
        target = hop->target;
        // Otherwise a transport failure after a redirect would pass as an answered request, with
        // neither a record nor an error.
        answered = false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_runningClient = nullptr;
    }
    // Here -1 means that no header gave a length. A length of 0 passes and is refused in
    // fetchResourceInfo() with a different code.
    if (!result.error && result.info && result.info->fileLength < 0)
        result.error = QZVTErrorUtils::errorWithCode(QZVTErrorUtils::HttpResponse,
                                                     QStringLiteral("http response error :no length"));
    if (result.error)
        result.info.reset();
    return result;
}

// The flag is never reset, so a later probe on this provider ends at once. stop() runs under the
// lock, which keeps the client alive: the probe needs the same lock to withdraw the pointer before
// the client is destroyed.
void QZVTHTTPResourceInfoProvider::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    if (m_runningClient)
        m_runningClient->stop();
}

// Makes no request: length and MD5 are read from the query of the full address, so "size=1048576"
// gives a length of 1048576. The file name stays empty.
QZVTResourceInfoResult QZVTNASResourceInfoProvider::fetchResourceInfoFromRemote()
{
    QZVTResourceInfo info = QZVTResourceInfo::make(QZVTSourceKind::NAS, m_request.url, m_request.resourceId);
    const QMap<QString, QString> params = QZVTURLUtils::parseParametersFormUrl(m_request.url);
    info.fileMD5 = params.value(QStringLiteral("md5"));
    // No number, or one past 64 bits, is no length (refused above).
    bool ok = false;
    info.fileLength = params.value(QStringLiteral("size")).toLongLong(&ok);
    if (!ok)
        info.fileLength = -1;
    return {info, {}};
}

QZVTResourceInfoResult QZVTSMBResourceInfoProvider::fetchResourceInfoFromRemote()
{
    const QString path = QZVTURLUtils::filePathFromSMBUrl(m_request.url);
    const platform::QZSMBResult<platform::QZSMBFileInfo> answer = platform::QZSMBClient::shared().fetchFileInfo(path);
    // The error keeps the SMB client's own code and text under the "smb" domain.
    if (!answer.ok())
        return {std::nullopt, {QStringLiteral("smb"), answer.error.code, answer.error.description}};
    QZVTResourceInfo info = QZVTResourceInfo::make(QZVTSourceKind::SMB, m_request.url, m_request.resourceId);
    info.fileName = path.section(QLatin1Char('/'), -1);
    info.fileLength = answer.value.fileSize;
    // An unknown time leaves the date invalid. isEqual() then finds a mismatch, so a later refresh
    // clears the cached segments.
    if (answer.value.modificationTime > 0)
        info.modificationDate = QDateTime::fromMSecsSinceEpoch(answer.value.modificationTime, Qt::UTC);
    return {info, {}};
}
