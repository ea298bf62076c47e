#include "common/logger/redact.h"

#include <QRegularExpression>

namespace {
// Keys whose values are secrets; matched case-insensitively and only as whole keys.
const char *const kSecretKeys =
    "password|passwd|pwd|newPwd|oldPwd|access_?token|refresh_?token|token|upload_?token|"
    "album_?token|ai_?access_?token|authorization|secret|client_?secret|sign";

const QRegularExpression &quotedValue()
{
    static const QRegularExpression re(
        QStringLiteral("((?<![A-Za-z0-9_])[\"']?(?:%1)[\"']?\\s*[:=]\\s*)([\"'])(.*?)\\2")
            .arg(QLatin1String(kSecretKeys)),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &plainValue()
{
    static const QRegularExpression re(
        QStringLiteral("((?<![A-Za-z0-9_])[\"']?(?:%1)[\"']?\\s*[:=]\\s*)(?![\"'*])([^\\s&,;}\\]#\"']+)")
            .arg(QLatin1String(kSecretKeys)),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &bearer()
{
    static const QRegularExpression re(QStringLiteral("(Bearer\\s+)[A-Za-z0-9._~+/=-]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &credentials()
{
    static const QRegularExpression re(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/@\\s:]*:)[^/@\\s]+@"));
    return re;
}
}  // namespace

QString Redact::text(const QString &input)
{
    if (input.isEmpty())
        return input;
    QString out = input;
    out.replace(credentials(), QStringLiteral("\\1***@"));
    out.replace(bearer(), QStringLiteral("\\1***"));
    out.replace(quotedValue(), QStringLiteral("\\1\\2***\\2"));
    out.replace(plainValue(), QStringLiteral("\\1***"));
    return out;
}
