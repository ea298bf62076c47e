// Host-bridge decoding on both ends: the module reads the host's requests (as a map or as JSON
// text) and the host's answers to the module's requests; the host library reads the module's
// requests and answers. A value past 32 bits must never be read as its low half.

#include "fuzz_support.h"

#include "nimvara/nas_response.h"
#include <bridge/internal/event/base_native_event.h>
#include <bridge/internal/event/event_result.h>
#include <bridge/internal/event/user_auth_event.h>

#include <engine/value.h>

#include <cstdlib>

namespace {
void decodeAll(const QVariant &value)
{
    const NativeEventParse parse = BaseNativeEventParser::parseRequest(value);
    if (auto auth = std::dynamic_pointer_cast<UserAuthRequest>(parse.request)) {
        // A type read from the host is the host's integer, never a cut-down one.
        const auto map = NasValue::decodeMap(value);
        const auto args = map ? NasValue::decodeMap(map->value(QStringLiteral("arguments"))) : std::nullopt;
        if (!args || args->value(QStringLiteral("type")).toLongLong() != auth->authType)
            std::abort();
    }
    const auto map = NasValue::decodeMap(value);
    if (const auto result = EventResult::fromJson(map)) {
        result->toJson();
        if (map && !map->isEmpty() && map->value(QStringLiteral("code")).toLongLong() != result->code)
            std::abort();
    }
    if (!map)
        return;
    NASResponse plain;
    NASVideoPlayResponse video;
    NASOpenSchemaUrlResponse schema;
    if (plain.mapFrom(*map) && engine::isIntegerValue(map->value(QStringLiteral("code"))) &&
        map->value(QStringLiteral("code")).toLongLong() != plain.code)
        std::abort();
    video.mapFrom(*map);
    schema.mapFrom(*map);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useScratchDocuments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    decodeAll(fuzz::decoded(input));
    decodeAll(QVariant(QString::fromUtf8(input)));
    return 0;
}
