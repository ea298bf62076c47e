// The answers of the operator's HTTP services as the client decodes them: the envelope
// {"code", "msg", "data"} and the account records read from its data.

#include "fuzz_support.h"

#include <http/http_response.h>
#include <login/internal/model/account_from_server.h>
#include <login/model/account.h>
#include <login/model/ai_token_info.h>
#include <login/model/area_config.h>
#include <login/model/auth_info.h>
#include <login/model/forward_info.h>
#include <login/model/init_ai_upload_info.h>
#include <login/model/user_info.h>

namespace {
void decodeRecords(const QVariant &value)
{
    UserInfo::parseFromJson(value);
    UserInfo::parseListFromJson(value, true);
    UserInfo::parseListFromJson(value, false);
    AccountFromServer::fromJson(value);
    if (value.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = value.toMap();
    if (const auto info = AuthInfo::fromJson(map); info.ok())
        info.value->toJson();
    UserInfo::fromJson(map);
    Account::fromJson(map);
    AiTokenInfo::fromJson(map);
    AreaConfig::fromJson(map);
    ForwardInfo::fromJson(map);
    InitAiUploadInfo::fromJson(map);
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
    const QVariant value = fuzz::decoded(input);
    decodeRecords(value);
    // The records also arrive as JSON text inside the data.
    decodeRecords(QVariant(QString::fromUtf8(input)));
    if (value.typeId() != QMetaType::QVariantMap)
        return 0;
    const HttpResponse answer = HttpResponse::fromJson(value.toMap());
    answer.toString();
    if (const auto map = answer.dataMap())
        decodeRecords(*map);
    decodeRecords(answer.data);
    return 0;
}
