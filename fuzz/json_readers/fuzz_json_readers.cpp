// The tolerant JSON readers: texts that may or may not hold JSON, and typed reads of every member
// of whatever map comes out. No input may crash them or reach undefined behaviour (a number past
// 64 bits read as an integer, for one).

#include "fuzz_support.h"

#include <core/json/safety_json.h>
#include <login/model/json_fields.h>
#include <protocol/file_list_const/file_list_const.h>
#include <protocol/internal/ext/json_reader.h>

#include <cmath>
#include <cstdlib>

namespace {
void readEveryMember(const QVariantMap &map)
{
    JsonFields fields(map);
    JsonReader reader(map);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString &key = it.key();
        fields.optString(key);
        if (const auto n = fields.optInt(key); n && it->typeId() == QMetaType::Double) {
            // A whole double read as an integer keeps its value.
            if (double(*n) != it->toDouble())
                std::abort();
        }
        fields.optBool(key);
        fields.optMap(key);
        fields.reqList(key);
        reader.text(key);
        reader.integer(key);
        reader.strictInteger(key);
        reader.boolean(key);
        safetyParseInt(it.value());
        if (const auto inner = safetyParseMap(it.value()); inner && inner->size() < 64)
            readEveryMember(*inner);
    }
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
    const QString text = QString::fromUtf8(input);
    if (const auto value = safetyDecode(text)) {
        if (const auto map = safetyParseMap(*value))
            readEveryMember(*map);
        if (const auto list = safetyParseList(*value)) {
            for (const QVariant &item : *list) {
                JsonFields::asInt(item);
                safetyParseInt(item);
            }
        }
    }
    safetyParseMap(QVariant(text));
    safetyParseList(QVariant(input));
    safetyParseInt(QVariant(text));
    return 0;
}
