#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

/**
 * The request line and header fields of one HTTP/1.x request, as the proxy's server reads them.
 * Field names are kept in lower case; values are trimmed of surrounding white space. Anything the
 * grammar does not allow (a folded line, a name with spaces, a request line without three parts,
 * a version other than 1.0 or 1.1) gives nothing, so the server answers 400 and closes.
 */
struct QZVTHttpRequestHead
{
    QByteArray method;
    QByteArray target;
    QByteArray version;  // "HTTP/1.0" or "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> fields;

    // The bytes before the blank line that ends the head (CRLF line ends).
    static std::optional<QZVTHttpRequestHead> parse(const QByteArray &block);

    // The value of the one field of that name (lower case); empty when absent.
    QByteArray field(const QByteArray &name) const;
    int fieldCount(const QByteArray &name) const;
    // Whether the client asks to keep the connection after this request.
    bool keepAlive() const;
};
