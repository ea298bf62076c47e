#pragma once

#include <QMap>
#include <QString>

#include <optional>

// How the proxy reaches a source: the kinds are tested in this order.
enum class QZVTSourceKind { SMB, NAS, HTTP };

/**
 * Addresses of video sources: escaping, query parameters, extensions, SMB paths, the kind of a
 * source and its resource id (the cache name of its segments). Stateless except for the NAS
 * host, one process-wide value that is safe to set while other threads read it.
 */
class QZVTURLUtils
{
public:
    // Escapes with the characters RFC 3986 allows in a query; "%" is escaped as well.
    static QString encodeUrl(const QString &text);
    // Like encodeUrl, but an escape already in the text ("%2F") stays as it is, so an address
    // that arrives escaped reaches its server as it was written.
    static QString normalizeUrl(const QString &text);
    // Undoes every escape; nothing when the bytes are not UTF-8.
    static std::optional<QString> decodeUrl(const QString &text);
    // Query parameters with their values exactly as written in the text (escapes kept).
    static QMap<QString, QString> parseParametersFormUrl(const QString &text);
    static QString parseExtensionFromUrl(const QString &text);
    // "smb://host/share/dir/a.mkv" (already escaped) -> "dir/a.mkv".
    static QString filePathFromSMBUrl(const QString &text);
    // Appends "name=value" pairs in key order, values as they are.
    static QString buildUrlWithParams(const QMap<QString, QString> &params, const QString &baseUrl);

    static QZVTSourceKind kindOfUrl(const QString &text);
    static bool isSMBUrl(const QString &text);
    static bool isNASUrl(const QString &text);
    static QString resourceIdWithUrl(const QString &text);

    // The host whose addresses are NAS sources; empty clears it.
    static void setNasHttpHost(const QString &host);
    static QString nasHttpHost();

    // The address as the index may keep it: masked by the process's one redactor (passwords of
    // user information, and values of token, password, signature, ticket and session keys, also
    // inside encoded nested addresses, become "***").
    static QString urlWithoutToken(const QString &text);
    // The same masked address, for logs.
    static QString redactedUrl(const QString &text);
};

// Proxy addresses: "http://127.0.0.1:<port>/video[.ext]?id=<handle>". The address names the
// loopback address the server holds, not "localhost", which may resolve to another one first; it
// carries nothing of the source but its extension.
class QZVTHttpURL
{
public:
    static constexpr int kDefaultPort = 8899;
    // The source as the proxy fetches it (an SMB address reduced, every character escaped once);
    // nothing for an empty source.
    static std::optional<QString> servedSource(const QString &source);
    // The address of a handle; the extension is taken from the source when it is a plain one.
    static QString generateProxyUrlBy(const QString &source, const QByteArray &handle, int port = kDefaultPort);
    // "smb://host/path" without user, password, port, query and fragment.
    static QString handleSMBUrl(const QString &text);
};

class QZVTCommonUtils
{
public:
    // 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
    static QString MD5WithString(const QString &text);
    // Escapes everything but letters, digits and "-_.~".
    static QString percentEncodeWithString(const QString &text);
};
