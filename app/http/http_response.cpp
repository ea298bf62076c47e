/*
 * Decodes a server answer into code, message and data by three routes, builds the client's own
 * results, and reads the data back as a map or as log text. The strict text reader goes over the
 * bytes once and gives none for a form it does not settle, so its caller needs a fallback parse.
 * The two object readers accept whatever they get and fall back to defaults. All three share the
 * rule for a code sent as text, so "200" and 200 come out the same.
 */
#include "http/http_response.h"

#include <core/json/json_cursor.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

HttpResponse::HttpResponse(int code, QString message) : code(code), message(std::move(message)) {}

namespace {
// A text converts when it is a whole number: "200" gives 200, while "abc", null and a missing key
// all give -1, which isSuccess() does not accept.
int codeOf(const QVariant &code)
{
    bool ok = false;
    const int n = code.toInt(&ok);
    return code.isValid() && !code.isNull() && ok ? n : -1;
}

// A missing key arrives as an invalid variant, which also counts as null, so it ends as an empty
// message. A number converts: 12 becomes "12".
QString messageOf(const QVariant &msg)
{
    return msg.isNull() ? QString() : msg.toString();
}
}  // namespace

HttpResponse HttpResponse::fromJson(const QVariantMap &json)
{
    HttpResponse r;
    r.code = codeOf(json.value(QStringLiteral("code")));
    r.message = messageOf(json.value(QStringLiteral("msg")));
    r.data = json.value(QStringLiteral("data"));
    return r;
}

HttpResponse HttpResponse::fromJson(const QJsonObject &json)
{
    // "code" and "msg" are read as their variants so both forms decode alike.
    HttpResponse r;
    r.code = codeOf(json.value(QLatin1String("code")).toVariant());
    r.message = messageOf(json.value(QLatin1String("msg")).toVariant());
    r.data = HttpData::fromJson(json.value(QLatin1String("data")));
    return r;
}

// Builds the result in a local and returns it only after the whole text has passed, so a refusal
// halfway leaves nothing half filled. Keys may come in any order, and unknown ones are checked and
// skipped.
std::optional<HttpResponse> HttpResponse::fromJsonText(const QByteArray &body)
{
    // Larger answers are rare; the general parser keeps its own limits for them.
    constexpr qsizetype kMaxText = 64 * 1024 * 1024;
    if (body.size() > kMaxText)
        return std::nullopt;
    HttpResponse r;
    JsonCursor c(body);
    if (!c.beginObject())
        return std::nullopt;
    bool first = true;
    bool seenCode = false, seenMsg = false, seenData = false;
    QByteArrayView key;
    // Set before the loop so that an answer without "data" ends with the same undefined value the
    // QJsonObject overload gets for a missing key.
    r.data = HttpData::fromJson(QJsonValue(QJsonValue::Undefined));
    while (c.nextKey(first, key)) {
        if (key == "code") {
            if (std::exchange(seenCode, true))
                return std::nullopt;  // which of two a parser keeps is its own affair
            switch (c.peek()) {
                case JsonCursor::Kind::number: {
                    const std::optional<qint64> n = c.readInteger();
                    // Nine digits on either side fit a 32-bit int, so the cast below loses
                    // nothing.
                    if (!n || *n < -999999999 || *n > 999999999)
                        return std::nullopt;
                    r.code = int(*n);
                    break;
                }
                case JsonCursor::Kind::string: {
                    QString text;
                    if (!c.readString(text))
                        return std::nullopt;
                    r.code = codeOf(text);
                    break;
                }
                case JsonCursor::Kind::null:
                    // The code keeps its default of -1, as codeOf() gives for null.
                    c.readNull();
                    break;
                default:
                    return std::nullopt;
            }
        } else if (key == "msg") {
            if (std::exchange(seenMsg, true))
                return std::nullopt;
            const JsonCursor::Kind kind = c.peek();
            if (kind == JsonCursor::Kind::string)
                c.readString(r.message);
            else if (kind == JsonCursor::Kind::null)
                c.readNull();
            else
                return std::nullopt;
        } else if (key == "data") {
            if (std::exchange(seenData, true))
                return std::nullopt;
            const JsonCursor::Kind kind = c.peek();
            const qsizetype begin = c.pos();
            if (kind == JsonCursor::Kind::object) {
                // Its members are noted as they are checked: the NAS envelope is read from them.
                QList<HttpData::TextMember> members;
                bool firstMember = true;
                QByteArrayView memberKey;
                c.beginObject();
                while (c.nextKey(firstMember, memberKey)) {
                    // Peeked before the position is taken, so that the member's start is that of
                    // its value.
                    c.peek();
                    const qsizetype start = c.pos();
                    if (!c.skipValue())
                        return std::nullopt;
                    // Offsets count from the start of "data", not of the body. In {"data":{"a":1}}
                    // the object begins at 8 and the 1 stands at 13, so "a" is noted with offset 5
                    // and length 1.
                    members.append({memberKey, start - begin, c.pos() - start});
                }
                if (!c.ok())
                    return std::nullopt;
                r.data = HttpData::fromJsonText(body, begin, c.pos() - begin, std::move(members));
            } else if (kind == JsonCursor::Kind::array) {
                if (!c.skipValue())
                    return std::nullopt;
                r.data = HttpData::fromJsonText(body, begin, c.pos() - begin);
            } else if (kind == JsonCursor::Kind::string) {
                QString text;
                if (!c.readString(text))
                    return std::nullopt;
                r.data = HttpData::fromJson(QJsonValue(text));
            } else if (kind == JsonCursor::Kind::boolean) {
                const std::optional<bool> b = c.readBoolean();
                if (!b)
                    return std::nullopt;
                r.data = HttpData::fromJson(QJsonValue(*b));
            } else if (kind == JsonCursor::Kind::null) {
                c.readNull();
                r.data = HttpData::fromJson(QJsonValue(QJsonValue::Null));
            } else {
                // A bare number as "data" lands here too and is left to the caller's general
                // parser.
                return std::nullopt;
            }
        } else if (!c.skipValue()) {
            return std::nullopt;
        }
    }
    // The loop can also stop on malformed text, hence ok(); atEnd() refuses anything that follows
    // the closing brace.
    if (!c.ok() || !c.atEnd())
        return std::nullopt;
    return r;
}

HttpResponse HttpResponse::success(QVariant data)
{
    HttpResponse r(200, QStringLiteral("请求成功"));
    r.data = std::move(data);
    return r;
}

HttpResponse HttpResponse::failure(QString error)
{
    HttpResponse r(-1, QStringLiteral("请求失败"));
    // Left unset for an empty text, so a set error always carries a cause.
    if (!error.isEmpty())
        r.error = std::move(error);
    return r;
}

// Once a map is found, later calls return it without looking at the data again, so the data must
// be final before the first call. A miss is not kept: a text that is no object is parsed anew each
// time. The const call writes the kept map, so threads sharing one object need their own locking.
std::optional<QVariantMap> HttpResponse::dataMap() const
{
    if (m_dataMap)
        return m_dataMap;
    if (const QJsonValue *json = data.json(); json && json->isObject()) {
        m_dataMap = json->toObject().toVariantMap();
    } else if (data.typeId() == QMetaType::QVariantMap) {
        m_dataMap = data.toMap();
    } else if (data.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
        if (doc.isObject())
            m_dataMap = doc.object().toVariantMap();
    }
    return m_dataMap;
}

QString HttpResponse::toString() const
{
    QString dataText;
    // QJsonDocument holds only an object or an array, so plain values take the last branch.
    if (const QJsonValue *json = data.json(); json && (json->isObject() || json->isArray()))
        dataText = QString::fromUtf8(json->isObject() ? QJsonDocument(json->toObject()).toJson(QJsonDocument::Compact)
                                                      : QJsonDocument(json->toArray()).toJson(QJsonDocument::Compact));
    else if (data.typeId() == QMetaType::QVariantMap || data.typeId() == QMetaType::QVariantList)
        dataText = QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact));
    else
        dataText = data.isValid() && !data.isNull() ? data.toString() : QStringLiteral("null");
    // Message and data go in through one arg() call, which replaces both places at once: a message
    // containing "%3" stays as it is instead of swallowing the data.
    return QStringLiteral("错误码：%1, 信息：%2, data:%3").arg(code).arg(message, dataText);
}
