#include "redact/log_text.h"

#include <unicode/uchar.h>

namespace {

// Controls, line and paragraph separators, and every character that shows nothing or changes how
// a line reads: format characters (bidirectional embeddings, overrides, isolates and marks, soft
// hyphens, invisible operators, interlinear annotations, tags) and the other default-ignorable ones
// (fillers, joiners, variation selectors), plus the braille blank, which draws as a space. So a
// name can neither show "gpj.exe" as "exe.jpg" nor pass for another one that looks alike.
bool isEscaped(char32_t c)
{
    if (c < 0x20 || c == 0x7f)
        return true;
    if (c < 0x80)
        return false;
    return (c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x2800 ||
           u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_charType(UChar32(c)) == U_FORMAT_CHAR;
}

void appendEscape(QString &out, char32_t c)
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
    else if (c < 0x10000)
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

// The code point at `i` and its length in code units (a lone surrogate is a character of its own).
char32_t codePointAt(const QString &text, qsizetype i, int *units)
{
    const char16_t u = text.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
    }
    *units = 1;
    return u;
}

QString escape(const QString &text, bool keepLines)
{
    qsizetype i = 0;
    int units = 1;
    for (; i < text.size(); i += units) {
        if (isEscaped(codePointAt(text, i, &units)))
            break;
    }
    if (i == text.size())
        return text;
    QString out = text.left(i);
    for (; i < text.size(); i += units) {
        const char32_t c = codePointAt(text, i, &units);
        if (!isEscaped(c)) {
            out += QStringView(text).mid(i, units);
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
