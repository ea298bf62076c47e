// The proxy's request decoding: the "Range" field against every length a source may claim, the
// address a source is converted to (its one handle read back, nothing of the source in it), and the
// redaction of the source the proxy serves for logs and the index. A secret planted in the source
// in any of the forms addresses carry must not survive.

#include "fuzz_support.h"

#include <QZVideoTransformer/qzvt_data_range.h>
#include <QZVideoTransformer/qzvt_http_server.h>
#include <QZVideoTransformer/qzvt_resource_info.h>
#include <QZVideoTransformer/qzvt_url_utils.h>

#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const QString kSecret = QStringLiteral("S3cr3tPlanted42");

const char *const kKeys[] = {"uploadToken", "token", "access_token", "password", "pwd", "sign", "ticket", "sessionId"};

void fail(const char *what, const QString &input, const QString &output)
{
    std::fprintf(stderr, "%s\ninput: %s\noutput: %s\n", what, qPrintable(input), qPrintable(output));
    std::abort();
}

void checkRange(const QByteArray &field, qint64 length)
{
    const QZVTRangeSpec asked = QZVTRangeSpec::parse(field);
    const QZVTDataRange range = asked.resolve(length);
    if (QZVTCheckDataRangeIsInvalid(range))
        return;
    if (length <= 0 || range.start < 0 || range.start > range.end || range.end >= length ||
        QZVTGetLengthOfRange(range) <= 0)
        fail("range outside the resource", QString::fromLatin1(field), QString::number(length));
}

// The source with a secret in one of the places addresses carry them.
QString planted(unsigned form, const QString &key, const QString &before, const QString &after)
{
    const QString encodedSecret = QString::fromLatin1(QUrl::toPercentEncoding(key + QLatin1Char('=') + kSecret));
    switch (form % 7) {
        case 0:
            return before + QLatin1Char('?') + key + QLatin1Char('=') + kSecret + QLatin1Char('&') + after;
        case 1:
            return before + QLatin1Char('&') + key + QLatin1Char('=') + kSecret + QLatin1Char('&') + after;
        case 2:
            return QStringLiteral("http://user:%1@").arg(kSecret) + before + after;
        case 3:
            return QStringLiteral("smb://us er:p?%1@").arg(kSecret) + before + after;
        case 4:
            // An address inside the query, encoded once.
            return before + QStringLiteral("?next=http%3A%2F%2Fh%2Fd%3F") + encodedSecret + QLatin1Char('&') + after;
        case 5:
            return before + QLatin1Char('?') + key + QStringLiteral("=*") + kSecret + QLatin1Char('&') + after;
        default:
            return before + QLatin1Char('?') + key + QStringLiteral("=a,") + kSecret + QLatin1Char('&') + after;
    }
}

void expectMasked(const QString &output, const QString &input, const char *what)
{
    if (output.contains(kSecret))
        fail(what, input, output);
}

void checkAddress(const QString &source)
{
    const std::optional<QString> served = QZVTHttpURL::servedSource(source);
    if (!served)
        return;
    const QByteArray handle = "0123456789abcdef0123456789abcdef";
    const QString proxy = QZVTHttpURL::generateProxyUrlBy(source, handle, 8899);
    const QString prefix = QStringLiteral("http://127.0.0.1:8899/video");
    if (!proxy.startsWith(prefix))
        fail("proxy address of another form", source, proxy);
    const QString target = proxy.mid(prefix.size() - 6);
    const qsizetype question = target.indexOf(QLatin1Char('?'));
    // "/video", then nothing or "." and 1-8 letters or digits, then the handle and nothing else.
    const QString extension = target.mid(6, question - 6);
    if (question < 0 || target.mid(question) != QStringLiteral("?id=") + QString::fromLatin1(handle) ||
        (!extension.isEmpty() && (extension.size() > 9 || !extension.startsWith(QLatin1Char('.')))))
        fail("proxy address with more than its handle", source, proxy);
    for (const QChar c : QStringView(extension).mid(1)) {
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber())
            fail("extension with other characters", source, proxy);
    }
    if (QZVTRequestUtils::handleOfTarget(target.toLatin1()) != handle)
        fail("handle not read back", source, proxy);
    expectMasked(proxy, source, "proxy address");

    expectMasked(QZVTURLUtils::redactedUrl(*served), *served, "redactedUrl");
    const QZVTResourceInfo info =
        QZVTResourceInfo::make(QZVTURLUtils::kindOfUrl(*served), *served, QZVTURLUtils::resourceIdWithUrl(*served));
    expectMasked(info.url, *served, "index address");
    expectMasked(info.description(), *served, "description");
    expectMasked(QString::fromUtf8(QJsonDocument(info.toJson()).toJson()), *served, "index entry");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useScratchDocuments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    const unsigned form = data[0];
    const QString key = QString::fromLatin1(kKeys[data[1] % (sizeof(kKeys) / sizeof(kKeys[0]))]);
    qint64 length = 0;
    std::memcpy(&length, data + 2, sizeof length);
    const QByteArray rest = fuzz::bytes(data + 10, size - 10);

    // Text up to the first NUL is the "Range" field; then the source before and after the secret.
    const QList<QByteArray> parts = rest.split('\0');
    const QByteArray field = parts.value(0);
    for (qint64 n : {length, std::numeric_limits<qint64>::min(), qint64(-1), qint64(0), qint64(1), qint64(1000),
                     std::numeric_limits<qint64>::max()})
        checkRange(field, n);

    const QString before = QString::fromUtf8(parts.value(1));
    const QString after = QString::fromUtf8(parts.value(2));
    // The source as it comes, and with a secret planted in it.
    checkAddress(before + after);
    if (before.contains(kSecret, Qt::CaseInsensitive) || after.contains(kSecret, Qt::CaseInsensitive))
        return 0;
    const QString source = planted(form, key, before, after);
    checkAddress(source);
    return 0;
}
