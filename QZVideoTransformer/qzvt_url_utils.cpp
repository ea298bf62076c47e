/*
 * Turns source addresses into the forms the proxy needs: escaped text, query parameters, a source
 * kind, a cache id and a local proxy address. The parameter, extension and kind lookups pass the
 * text through encodeUrl before QUrl parses it, so a "%" or "#" in the text is plain data there,
 * not an escape or the start of a fragment. The kind depends on the NAS host set at run time, so
 * the resource id of an address can change when that host does.
 */
#include "QZVideoTransformer/qzvt_url_utils.h"

#include <redact/redact.h>

#include <QCryptographicHash>
#include <QMutex>
#include <QStringDecoder>
#include <QUrl>

#include <cctype>

namespace {

// "%" and "#" are not in this set, so encodeUrl writes them as "%25" and "%23". normalizeUrl
// shares the set and differs only in keeping valid escapes.
const QByteArray kQuerySetExtras = "!$&'()*+,;=:@/?";

QMutex s_hostMutex;
QString s_nasHost;  // guarded by s_hostMutex

// What an absent parameter contributes to a NAS resource id.
const QString kAbsent = QStringLiteral("(null)");

// The extension goes into the proxy's own path as it is: only 1 to 8 ASCII letters and digits
// may, so no name from a server can add to the address.
bool isPlainExtension(const QString &extension)
{
    if (extension.isEmpty() || extension.size() > 8)
        return false;
    for (const QChar c : extension) {
        // isDigit and isLetter accept other scripts too, so the 0x80 bound is what narrows them to
        // ASCII.
        if (!(c.isDigit() || c.isLetter()) || c.unicode() >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

QString QZVTURLUtils::encodeUrl(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, kQuerySetExtras));
}

QString QZVTURLUtils::normalizeUrl(const QString &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + 16);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           QByteArrayView("-._~").contains(char(c)) || kQuerySetExtras.contains(char(c));
        // Only the "%" is let through here; its two digits pass as plain characters in the next
        // rounds. "a b%2F%zz" becomes "a%20b%2F%25zz": the space and the "%" without two hex
        // digits after it are escaped. A second pass changes nothing.
        const bool escape =
            c == '%' && i + 2 < bytes.size() && isxdigit(uchar(bytes.at(i + 1))) && isxdigit(uchar(bytes.at(i + 2)));
        if (plain || escape) {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0xf]);
        }
    }
    return QString::fromLatin1(out);
}

std::optional<QString> QZVTURLUtils::decodeUrl(const QString &text)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call: "%C3%A9" decodes to one letter, "%C3" alone gives nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QMap<QString, QString> QZVTURLUtils::parseParametersFormUrl(const QString &text)
{
    QMap<QString, QString> params;
    const QString escaped = encodeUrl(text);
    if (!QUrl(escaped, QUrl::StrictMode).isValid())
        return params;
    const int question = escaped.indexOf(QLatin1Char('?'));
    if (question < 0)
        return params;
    for (const QString &piece : escaped.mid(question + 1).split(QLatin1Char('&'))) {
        const int eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Decoding undoes just the escaping added above: "%2F" in the text became "%252F" and
        // comes back as "%2F". The cut is at the first "=", so "a=b=c" gives a the value "b=c"; a
        // repeated name keeps its last value.
        params.insert(QUrl::fromPercentEncoding(piece.left(eq).toUtf8()),
                      QUrl::fromPercentEncoding(piece.mid(eq + 1).toUtf8()));
    }
    return params;
}

QString QZVTURLUtils::parseExtensionFromUrl(const QString &text)
{
    const QUrl url(encodeUrl(text), QUrl::StrictMode);
    const QString name = url.path().section(QLatin1Char('/'), -1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The path wins over the query: "/get.php?fileName=a.mkv" gives "php". A name without a dot,
    // or ending in one, falls through to the parameter, so "/get?fileName=a.b.mkv" gives "mkv".
    if (dot >= 0 && dot + 1 < name.size())
        return name.mid(dot + 1);
    const QString fileName = parseParametersFormUrl(text).value(QStringLiteral("fileName"));
    const int nameDot = fileName.lastIndexOf(QLatin1Char('.'));
    if (nameDot >= 0)
        return fileName.mid(nameDot + 1);
    return {};
}

QString QZVTURLUtils::filePathFromSMBUrl(const QString &text)
{
    QString path = QUrl(text).path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    QStringList components = path.split(QLatin1Char('/'));
    if (!components.isEmpty())
        components.removeFirst();
    return components.join(QLatin1Char('/'));
}

QString QZVTURLUtils::buildUrlWithParams(const QMap<QString, QString> &params, const QString &baseUrl)
{
    QString url = baseUrl;
    if (!url.endsWith(QLatin1Char('?')))
        url += QLatin1Char('?');
    QStringList pairs;
    for (auto it = params.cbegin(); it != params.cend(); ++it) pairs << it.key() + QLatin1Char('=') + it.value();
    return url + pairs.join(QLatin1Char('&'));
}

QZVTSourceKind QZVTURLUtils::kindOfUrl(const QString &text)
{
    // SMB has to come first, because the NAS test compares just the host and would also match an
    // SMB address on that host.
    if (isSMBUrl(text))
        return QZVTSourceKind::SMB;
    if (isNASUrl(text))
        return QZVTSourceKind::NAS;
    return QZVTSourceKind::HTTP;
}

bool QZVTURLUtils::isSMBUrl(const QString &text)
{
    const QUrl url(encodeUrl(text), QUrl::StrictMode);
    return url.isValid() && text.startsWith(QLatin1String("smb:"));
}

bool QZVTURLUtils::isNASUrl(const QString &text)
{
    const QString host = nasHttpHost();
    // Without this check an address that has no host would match the unset NAS host.
    if (host.isEmpty())
        return false;
    const QUrl url(encodeUrl(text), QUrl::StrictMode);
    // QUrl gives its host in lower case and without the port, so the configured host must have
    // that form to match.
    return url.isValid() && url.host() == host;
}

QString QZVTURLUtils::resourceIdWithUrl(const QString &text)
{
    if (kindOfUrl(text) != QZVTSourceKind::NAS)
        return QZVTCommonUtils::MD5WithString(text);
    const int question = text.indexOf(QLatin1Char('?'));
    if (question < 0)
        return QZVTCommonUtils::MD5WithString(text);
    const QMap<QString, QString> params = parseParametersFormUrl(text);
    const QString path = params.value(QStringLiteral("filenamepath"), kAbsent);
    const QString name = params.value(QStringLiteral("fileName"), kAbsent);
    // Other parameters have no effect on the id: with B for the part before the "?",
    // "B?filenamepath=/v&fileName=a.mkv&x=1" hashes "B_/v_a.mkv". Without fileName the hashed text
    // is "B_/v_(null)".
    return QZVTCommonUtils::MD5WithString(text.left(question) + QLatin1Char('_') + path + QLatin1Char('_') + name);
}

void QZVTURLUtils::setNasHttpHost(const QString &host)
{
    QMutexLocker lock(&s_hostMutex);
    s_nasHost = host;
}

QString QZVTURLUtils::nasHttpHost()
{
    QMutexLocker lock(&s_hostMutex);
    return s_nasHost;
}

QString QZVTURLUtils::urlWithoutToken(const QString &text)
{
    return Redact::address(text);
}

QString QZVTURLUtils::redactedUrl(const QString &text)
{
    return Redact::address(text);
}

std::optional<QString> QZVTHttpURL::servedSource(const QString &source)
{
    if (source.isEmpty())
        return std::nullopt;
    return QZVTURLUtils::normalizeUrl(QZVTURLUtils::isSMBUrl(source) ? handleSMBUrl(source) : source);
}

QString QZVTHttpURL::generateProxyUrlBy(const QString &source, const QByteArray &handle, int port)
{
    const QString reduced = QZVTURLUtils::isSMBUrl(source) ? handleSMBUrl(source) : source;
    QString proxy = QStringLiteral("http://127.0.0.1:%1/video").arg(port);
    const QString extension = QZVTURLUtils::parseExtensionFromUrl(reduced);
    if (isPlainExtension(extension))
        proxy += QLatin1Char('.') + extension;
    return proxy + QStringLiteral("?id=") + QString::fromLatin1(handle);
}

QString QZVTHttpURL::handleSMBUrl(const QString &text)
{
    const QUrl url(QZVTURLUtils::encodeUrl(text));
    return QStringLiteral("smb://") + url.host() + url.path(QUrl::FullyDecoded);
}

QString QZVTCommonUtils::MD5WithString(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const int nul = bytes.indexOf('\0');
    // Hashing stops at the first NUL character, so a text has the same id as its part before the
    // NUL.
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString QZVTCommonUtils::percentEncodeWithString(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
