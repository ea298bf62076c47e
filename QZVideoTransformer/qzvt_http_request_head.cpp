/*
 * Turns the raw head of a request into its three request-line parts and a list of fields, or into
 * nothing at the first line that breaks the grammar. The lookups then scan that list in order and
 * compare names exactly, so callers must pass them in lower case.
 */
#include "QZVideoTransformer/qzvt_http_request_head.h"

namespace {

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

}  // namespace

std::optional<QZVTHttpRequestHead> QZVTHttpRequestHead::parse(const QByteArray &block)
{
    QByteArray text = block;
    // Empty lines before the request line are allowed and ignored.
    while (text.startsWith("\r\n")) text.remove(0, 2);
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    QZVTHttpRequestHead head;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // The block stops before the blank line, so only its last line may lack a CR; a bare LF
        // anywhere earlier refuses the whole head.
        if (i + 1 < lines.size() || line.endsWith('\r')) {
            if (!line.endsWith('\r'))
                return std::nullopt;
            line.chop(1);
        }
        if (line.contains('\r') || line.contains('\0'))
            return std::nullopt;
        if (i == 0) {
            // Two spaces in a row add an empty part: "GET  / HTTP/1.1" splits into four and is
            // refused.
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3 || !isToken(parts.at(0)) || parts.at(1).isEmpty())
                return std::nullopt;
            head.method = parts.at(0);
            head.target = parts.at(1);
            head.version = parts.at(2);
            if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0")
                return std::nullopt;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon);
        if (!isToken(name))
            return std::nullopt;  // also refuses folded lines, which start with white space
        head.fields.append({name.toLower(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

QByteArray QZVTHttpRequestHead::field(const QByteArray &name) const
{
    // A repeated name yields its first value; fieldCount reveals the repeat, and tells an absent
    // field from an empty one.
    for (const auto &f : fields)
        if (f.first == name)
            return f.second;
    return {};
}

int QZVTHttpRequestHead::fieldCount(const QByteArray &name) const
{
    int n = 0;
    for (const auto &f : fields)
        if (f.first == name)
            ++n;
    return n;
}

bool QZVTHttpRequestHead::keepAlive() const
{
    // With no Connection field this is empty, so 1.0 closes and 1.1 stays open.
    const QByteArray connection = field("connection").toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}
