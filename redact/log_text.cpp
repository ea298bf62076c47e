#include "redact/log_text.h"

namespace {

// Controls, line and paragraph separators, and the invisible characters that change how a line
// reads: bidirectional embeddings, overrides, isolates and marks (a name can show "gpj.exe" as
// "exe.jpg"), and zero-width characters (two names that look alike).
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x061c ||
           (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

void appendEscape(QString &out, char16_t c)
{
    switch (c) {
        case u'\n':
            out += QLatin1String("\\n");
            return;
        case u'\r':
            out += QLatin1String("\\r");
            return;
        case u'\t':
            out += QLatin1String("\\t");
            return;
        default:
            break;
    }
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

QString escape(const QString &text, bool keepLines)
{
    qsizetype i = 0;
    while (i < text.size() && !isControl(text.at(i).unicode())) ++i;
    if (i == text.size())
        return text;
    QString out = text.left(i);
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControl(c)) {
            out += QChar(c);
        } else if (keepLines && c == u'\n') {
            out += QLatin1String("\n\t");
        } else if (keepLines && c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // "\r\n" is one line break.
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

}  // namespace

QString LogText::escaped(const QString &text)
{
    return escape(text, false);
}

QString LogText::multiline(const QString &text)
{
    return escape(text, true);
}
