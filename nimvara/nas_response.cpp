/*
 * Reads the module's arguments into response objects and, for the methods that need an answer,
 * builds the block that sends the host's reply. mapFrom fills the fields, while setupWithCallback
 * stores the reply handle and creates responseBlock, which is an empty function until then. Each
 * block turns typed values into a map with a code and passes it to answer.
 */
#include "nimvara/nas_response.h"

#include <engine/value.h>

namespace {

// A missing key reads as an invalid QVariant, so it is treated the same as an explicit null.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Runs the reply handle with the module's answer, when there is a handle.
void answer(const engine::Reply &reply, QVariantMap value)
{
    if (reply)
        reply(engine::MethodResult::success(std::move(value)));
}

}  // namespace

NASResponse::NASResponse() = default;
NASResponse::~NASResponse() = default;

std::shared_ptr<NASResponse> NASResponse::responseWithCode(int code, const QString &message)
{
    auto response = std::make_shared<NASResponse>();
    response->code = code;
    response->message = message;
    return response;
}

bool NASResponse::mapFrom(const QVariantMap &arguments)
{
    const QVariant rawCode = arguments.value(QStringLiteral("code"));
    // Without a code the default 200 stays, so such an answer counts as success.
    if (!isAbsent(rawCode)) {
        const std::optional<int> n = engine::intValue(rawCode);
        if (!n)
            return false;
        code = *n;
    }
    const QVariant rawMessage = arguments.value(QStringLiteral("message"));
    if (!isAbsent(rawMessage)) {
        // Other types are rejected, not converted: a message of 5 fails the mapping. By then the
        // code may already be stored, so after false the fields can be partly filled.
        if (rawMessage.typeId() != QMetaType::QString)
            return false;
        message = rawMessage.toString();
    }
    const QVariant rawData = arguments.value(QStringLiteral("data"));
    // Data of another type is ignored and does not fail the mapping; a subclass can still read it
    // from the arguments.
    if (rawData.typeId() == QMetaType::QVariantMap)
        data = rawData.toMap();
    return true;
}

void NASResponse::setupWithCallback(engine::Reply reply)
{
    callback = std::move(reply);
}

bool NASVideoPlayResponse::mapFrom(const QVariantMap &arguments)
{
    if (!NASResponse::mapFrom(arguments))
        return false;
    videoURL = arguments.value(QStringLiteral("videoURL")).toString();
    videoName = arguments.value(QStringLiteral("videoName")).toString();
    const QVariant nested = arguments.value(QStringLiteral("data"));
    // A map under "data" takes precedence over the top level for both fields.
    if (nested.typeId() == QMetaType::QVariantMap) {
        const QVariantMap inner = nested.toMap();
        videoURL = inner.value(QStringLiteral("videoURL")).toString();
        videoName = inner.value(QStringLiteral("videoName")).toString();
    }
    return true;
}

void NASVideoPlayResponse::setupWithCallback(engine::Reply reply)
{
    // The handle is copied, not moved, because the block below needs it too. The block owns its
    // copy and can therefore run after this response is gone.
    NASResponse::setupWithCallback(reply);
    responseBlock = [reply](bool played, std::optional<QString> text) {
        answer(reply,
               {{QStringLiteral("code"), played ? 200 : 4000}, {QStringLiteral("message"), text.value_or(QString())}});
    };
}

void NASTokenCodeResponse::setupWithCallback(engine::Reply reply)
{
    NASResponse::setupWithCallback(reply);
    responseBlock = [reply](std::optional<QString> tokenCode) {
        answer(reply,
               {{QStringLiteral("code"), tokenCode ? 200 : -1},
                {QStringLiteral("data"), QVariantMap{{QStringLiteral("tokenCode"), tokenCode.value_or(QString())}}}});
    };
}

void NASShowBackButtonResponse::setupWithCallback(engine::Reply reply)
{
    NASResponse::setupWithCallback(reply);
    // The flag travels as the text "true" or "false", not as a boolean.
    responseBlock = [reply](bool show) {
        answer(reply, {{QStringLiteral("code"), 200},
                       {QStringLiteral("data"), show ? QStringLiteral("true") : QStringLiteral("false")}});
    };
}

bool NASOpenSchemaUrlResponse::mapFrom(const QVariantMap &arguments)
{
    if (!NASResponse::mapFrom(arguments))
        return false;
    // The link arrives under "url" at the top level; "data" is not searched for it.
    schemaUrl = arguments.value(QStringLiteral("url")).toString();
    return true;
}

void NASOpenSchemaUrlResponse::setupWithCallback(engine::Reply reply)
{
    NASResponse::setupWithCallback(reply);
    responseBlock = [reply](bool opened) {
        answer(reply, {{QStringLiteral("code"), opened ? 200 : 4000},
                       {QStringLiteral("message"), opened ? QStringLiteral("success") : QStringLiteral("failed")}});
    };
}
