/*
 * Builds up a request's form fields and headers and works out its address and login state on
 * demand. Header names match without regard to case, and both header() and setHeader() stop at the
 * first match. uri() puts the address together anew on each call, so later changes to the path or
 * the query count.
 */
#include "http/http_types.h"

#include <QUrlQuery>

QByteArray httpMethodText(HttpMethod method)
{
    switch (method) {
        case HttpMethod::get:
            return "GET";
        case HttpMethod::post:
            return "POST";
        case HttpMethod::put:
            return "PUT";
    }
    return "GET";
}

FormData &FormData::add(const QString &name, const QVariant &value)
{
    m_fields.append({name, value});
    return *this;
}

FormData &FormData::addFile(const QString &name, const MultipartFile &file)
{
    m_fields.append({name, QVariant::fromValue(file)});
    return *this;
}

void RequestOptions::madeFor(LoginState *state)
{
    // A first call with null counts too: the request then stays without a state, whatever later
    // calls pass.
    if (hasLoginState)
        return;
    loginState = state;
    hasLoginState = true;
}

LoginState *RequestOptions::sendingFor() const
{
    if (!loginState || loginState->ended())
        return nullptr;
    return loginState.data();
}

QUrl RequestOptions::uri() const
{
    const bool absolute = path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
    QUrl url(absolute ? path : baseUrl + path);
    if (!queryParameters.isEmpty()) {
        // Starts from the query already in the path, so its items stay and the new ones follow.
        QUrlQuery query(url);
        for (auto it = queryParameters.cbegin(); it != queryParameters.cend(); ++it) {
            const QString value = it.value().toString();
            // Encoded before it is added, so a separator inside a key or value stays data: "a&b"
            // goes in as "a%26b".
            query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(it.key())),
                               QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

QByteArray RequestOptions::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

void RequestOptions::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QString pathAfterBase(const QString &base, const QString &path)
{
    const bool baseSlash = base.endsWith(QLatin1Char('/'));
    const bool pathSlash = path.startsWith(QLatin1Char('/'));
    // Base "x/" with "/a" gives "a"; base "x" with "a" gives "/a".
    if (baseSlash && pathSlash)
        return path.mid(1);
    if (!baseSlash && !pathSlash)
        return QLatin1Char('/') + path;
    return path;
}
