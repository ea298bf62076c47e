/*
 * Turns an HTTP answer into the NAS envelope, and an envelope back into a map. fromHttpResponse
 * tries the kept JSON text first, then the parsed JSON object, then a decoded map, and falls back
 * to an envelope made from the HTTP code and message. The text reader declines whatever it is
 * unsure of instead of failing, which leaves the verdict to the parsed forms; there, an errorCode
 * or errorMsg that is not text gives "-10". The contents of "data" are passed on for the typed
 * decoders to judge.
 */
#include "protocol/http/nas_response.h"

#include "protocol/file_list_const/file_list_const.h"

#include <core/json/json_cursor.h>
#include <http/http_response.h>

#include <utility>

namespace {
const QString kUndecodable = QStringLiteral("-10");

// The envelope read from the members of the answer's data, found when the answer was checked;
// its own "data" is kept as text when it is an object or a list. None for anything the parsed form
// must settle: an empty or incomplete envelope, a member of an unexpected type, a repeated member,
// a number as data.
std::optional<CommonNasResponse> envelopeFromText(const HttpData &data)
{
    const QList<HttpData::TextMember> *members = data.jsonTextMembers();
    const std::optional<QByteArrayView> text = data.jsonText();
    if (!members || !text)
        return std::nullopt;
    CommonNasResponse r;
    std::optional<QString> code;
    // Undefined is the starting value and stays in place when the answer has no "data" member.
    HttpData nasData = HttpData::fromJson(QJsonValue(QJsonValue::Undefined));
    bool seenData = false;
    const auto readText = [&text](const HttpData::TextMember &member, std::optional<QString> &out) {
        JsonCursor c(text->sliced(member.begin, member.size));
        QString value;
        // A value already in `out` means the member is repeated, which is declined like a wrong
        // type. For {"errorCode": 0} the cursor sees a number, so the text reader declines and the
        // strict fromJson then gives "-10".
        if (out || c.peek() != JsonCursor::Kind::string || !c.readString(value))
            return false;
        out = std::move(value);
        return true;
    };
    for (const HttpData::TextMember &member : *members) {
        if (member.key == "errorCode") {
            if (!readText(member, code))
                return std::nullopt;
        } else if (member.key == "errorMsg") {
            if (!readText(member, r.errorMsg))
                return std::nullopt;
        } else if (member.key == "data") {
            // The exchange tests and sets the flag in one step: the first "data" sees false and
            // goes on, a second sees true and declines.
            if (std::exchange(seenData, true))
                return std::nullopt;
            JsonCursor c(text->sliced(member.begin, member.size));
            switch (c.peek()) {
                case JsonCursor::Kind::object:
                case JsonCursor::Kind::array:
                    // Only the member's position and size are handed on, so a large listing is not
                    // decoded here and its typed decoder can read the text itself.
                    nasData = data.jsonTextPart(member.begin, member.size);
                    break;
                case JsonCursor::Kind::string: {
                    QString value;
                    if (!c.readString(value))
                        return std::nullopt;
                    nasData = HttpData::fromJson(QJsonValue(value));
                    break;
                }
                case JsonCursor::Kind::boolean: {
                    const std::optional<bool> b = c.readBoolean();
                    if (!b)
                        return std::nullopt;
                    nasData = HttpData::fromJson(QJsonValue(*b));
                    break;
                }
                case JsonCursor::Kind::null:
                    if (!c.readNull())
                        return std::nullopt;
                    // Null is kept apart from the Undefined start value, so a "data" sent as null
                    // is not turned into a missing one.
                    nasData = HttpData::fromJson(QJsonValue(QJsonValue::Null));
                    break;
                default:
                    return std::nullopt;
            }
        }
    }
    // Both texts are required; an empty object has neither and is declined here as well.
    if (!code || !r.errorMsg)
        return std::nullopt;
    r.errorCode = std::move(*code);
    r.data = std::move(nasData);
    return r;
}
}  // namespace

CommonNasResponse CommonNasResponse::fromJson(const QVariantMap &json)
{
    const QVariant msg = json.value(QStringLiteral("errorMsg"));
    const QVariant code = json.value(QStringLiteral("errorCode"));
    if (msg.typeId() != QMetaType::QString || code.typeId() != QMetaType::QString) {
        filePrint(QStringLiteral("Parse nasResponse from json fail"));
        return failure(kUndecodable);
    }
    CommonNasResponse r;
    r.errorMsg = msg.toString();
    r.errorCode = code.toString();
    // A missing "data" gives an invalid variant and is no error, since only the two text members
    // are checked.
    r.data = json.value(QStringLiteral("data"));
    return r;
}

CommonNasResponse CommonNasResponse::fromJson(const QJsonObject &json)
{
    const QJsonValue msg = json.value(QLatin1String("errorMsg"));
    const QJsonValue code = json.value(QLatin1String("errorCode"));
    if (!msg.isString() || !code.isString()) {
        filePrint(QStringLiteral("Parse nasResponse from json fail"));
        return failure(kUndecodable);
    }
    CommonNasResponse r;
    r.errorMsg = msg.toString();
    r.errorCode = code.toString();
    r.data = HttpData::fromJson(json.value(QLatin1String("data")));
    return r;
}

CommonNasResponse CommonNasResponse::fromHttpResponse(const HttpResponse &response)
{
    if (response.isSuccess()) {
        // An object kept as text is read from its members; as it was parsed, in place; a text
        // holding one is decoded first.
        if (std::optional<CommonNasResponse> read = envelopeFromText(response.data))
            return std::move(*read);
        if (const QJsonValue *json = response.data.json(); json && json->isObject()) {
            const QJsonObject object = json->toObject();
            // An empty object is not taken as an envelope and goes on to the failure below. A 200
            // answer with the body {} therefore gets the errorCode "200", not "-10".
            if (!object.isEmpty())
                return fromJson(object);
        } else if (const std::optional<QVariantMap> map = response.dataMap(); map && !map->isEmpty()) {
            return fromJson(*map);
        }
    }
    // Reached by unsuccessful answers and by successful ones without a usable object; the HTTP
    // code becomes the errorCode as text, so 404 gives "404".
    return failure(QString::number(response.code), response.message);
}

CommonNasResponse CommonNasResponse::failure(QString code, std::optional<QString> message)
{
    CommonNasResponse r;
    r.errorCode = std::move(code);
    r.errorMsg = std::move(message);
    return r;
}

// Absent members are left out rather than written as null. An envelope without errorMsg thus does
// not read back through fromJson, which needs both texts and would give "-10".
QVariantMap CommonNasResponse::toJson() const
{
    QVariantMap json;
    json.insert(QStringLiteral("errorCode"), errorCode);
    if (errorMsg)
        json.insert(QStringLiteral("errorMsg"), *errorMsg);
    if (data.isValid())
        json.insert(QStringLiteral("data"), data);
    return json;
}
