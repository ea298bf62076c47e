// Log redaction: a secret planted in one of the forms logs meet (JSON members, query values,
// "key: value" text, credentials in addresses, bearer and basic headers, values holding
// separators or starting with "*", user information holding spaces, "?", "@" or "/", escaped keys
// in cut bodies, tokens of encoded nested addresses, keys holding invisible characters), between
// any text before and after it, must not survive any of the redactors, whole or cut to length.

#include "fuzz_support.h"

#include <redact/redact.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {
const QString kSecret = QStringLiteral("S3cr3tPlanted42");

// Keys that name a secret wherever they stand ("sig" and "pass" only do between separators).
const char *const kKeys[] = {"password",        "pwd",           "userToken",     "nasToken",       "tokenCode",
                             "ticket",          "sessionId",     "user_password", "access_token",   "refreshToken",
                             "uploadToken",     "Authorization", "secret",        "X-NAS-SDKTOKEN", "passphrase",
                             "X-Amz-Signature", "密码",          "to\u00adken",   "token\u200b"};

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString planted(unsigned form, const QString &key)
{
    switch (form % 23) {
        case 21:
            // A JSON writer that escapes "=" and "&", in a body cut before it parses.
            return QStringLiteral("{\"url\":\"http:\\/\\/h\\/d?%1\\u003d%2\\u0026x\\u003d1").arg(key, kSecret);
        case 22: {
            // The token of an address inside an address, encoded five times.
            QString address = QStringLiteral("http://h/d?%1=%2").arg(key, kSecret);
            for (int level = 0; level < 5; ++level) address = encoded(address);
            return QStringLiteral("play ") + address;
        }
        case 9:
            return QStringLiteral("%1=*%2\n").arg(key, kSecret);  // a value that starts with "*"
        case 10:
            return QStringLiteral("%1=a,%2\n").arg(key, kSecret);  // the tail after a separator
        case 11:
            return QStringLiteral("%1: a;%2\n").arg(key, kSecret);
        case 12:
            return QStringLiteral("%1=a&%2\n").arg(key, kSecret);
        case 13:
            return QStringLiteral("smb://my user:%1@10.0.0.2/share").arg(kSecret);  // user information
        case 14:
            return QStringLiteral("smb://user:p?%1@10.0.0.2/share").arg(kSecret);
        case 15:
            return QStringLiteral("smb://138@00:%1@10.0.0.2/share").arg(kSecret);
        case 16:
            return QStringLiteral("smb://a/b:%1@10.0.0.2/share").arg(kSecret);
        case 17: {
            // A cut JSON body whose key has an escaped first letter.
            const QString escapedKey =
                QStringLiteral("\\u%1").arg(uint(key.at(0).unicode()), 4, 16, QLatin1Char('0')) + key.mid(1);
            return QStringLiteral("{\"%1\":\"%2").arg(escapedKey, kSecret);
        }
        case 18:
            return QStringLiteral("{\"url\":\"smb:\\/\\/user:%1@10.0.0.2\\/share").arg(kSecret);
        case 19:
            // The token of an address inside an address, encoded once.
            return QStringLiteral("http://localhost:8899/video?url=") +
                   encoded(QStringLiteral("http://h/d?%1=%2&x=1").arg(key, kSecret));
        case 20:
            return QStringLiteral("play ") + encoded(encoded(QStringLiteral("http://h/d?%1=%2").arg(key, kSecret)));
        default:
            break;
    }
    switch (form % 9) {
        case 0:
            return QStringLiteral("\"%1\":\"%2\"").arg(key, kSecret);
        case 1:
            return QStringLiteral("\"%1\": \"%2").arg(key, kSecret);  // cut before its quote
        case 2:
            return QStringLiteral("%1=%2").arg(key, kSecret);
        case 3:
            return QStringLiteral("%1: %2").arg(key, kSecret);
        case 4:
            return QStringLiteral("?%1=%2&").arg(key, kSecret);
        case 5:
            return QStringLiteral("Authorization: Bearer %1").arg(kSecret);
        case 6:
            return QStringLiteral("Authorization: Basic %1").arg(kSecret);
        case 7:
            return QStringLiteral("smb://user:%1@10.0.0.2/share").arg(kSecret);
        default:
            return QStringLiteral("\\\"%1\\\":\\\"%2\\\"").arg(key, kSecret);  // JSON inside a text
    }
}

void expectMasked(const QString &output, const QString &input, const char *redactor)
{
    if (output.contains(kSecret)) {
        std::fprintf(stderr, "%s kept the secret\ninput: %s\noutput: %s\n", redactor, qPrintable(input),
                     qPrintable(output));
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useScratchDocuments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned form = data[0];
    const QString key = QString::fromUtf8(kKeys[data[1] % (sizeof(kKeys) / sizeof(kKeys[0]))]);
    const QByteArray rest = fuzz::bytes(data + 2, size - 2);
    // The text around the secret: before the first NUL, and after it.
    const qsizetype split = rest.indexOf('\0');
    const QString before = QString::fromUtf8(split < 0 ? rest : rest.left(split));
    const QString after = split < 0 ? QString() : QString::fromUtf8(rest.mid(split + 1));
    if (before.contains(kSecret, Qt::CaseInsensitive) || after.contains(kSecret, Qt::CaseInsensitive))
        return 0;

    const QString input = before + planted(form, key) + after;
    expectMasked(Redact::text(input), input, "text");
    expectMasked(Redact::address(input), input, "address");
    expectMasked(Redact::json(input.toUtf8()), input, "json");
    expectMasked(Redact::json(input.toUtf8(), int(size % 512) + 64), input, "json, cut");

    // The same secret as a member of a real JSON body, next to fuzzed members.
    QJsonObject inner{{before, after}, {key, kSecret}};
    QJsonObject body{{QStringLiteral("data"), inner}, {after, before}};
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    expectMasked(Redact::json(json), QString::fromUtf8(json), "json body");
    expectMasked(Redact::json(json, int(size % 256) + 32), QString::fromUtf8(json), "json body, cut");
    expectMasked(Redact::text(QString::fromUtf8(json)), QString::fromUtf8(json), "text of a json body");
    return 0;
}
