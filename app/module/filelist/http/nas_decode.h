#pragma once

#include "module/filelist/file_list_const/file_list_const.h"
#include "module/filelist/http/nas_response.h"

#include <functional>

// What a data decoder yields: the data, none, or a type error.
template <typename T>
struct NasDecoded
{
    std::optional<T> data;
    QString error;  // non-empty: the answer did not have the declared shape
};

// Any answer becomes a response without data carrying the envelope's code and text.
inline NasVoidResponse parseAlways(const CommonNasResponse &envelope)
{
    return NasVoidResponse::fromJson(envelope.toJson());
}

// A "0" answer is decoded from its JSON form; any other keeps only code and text. A decoding
// fault turns into "-10" with the fault as text, so callers see a failure, not a throw.
template <typename T>
NasResponse<T> parseOnSuccess(const CommonNasResponse &envelope,
                              const std::function<NasDecoded<T>(const QVariant &)> &decode)
{
    const QVariantMap json = envelope.toJson();
    NasResponse<T> response = NasResponse<T>::fromJson(json);
    if (!response.success())
        return response;
    NasDecoded<T> decoded = decode(json.value(QStringLiteral("data")));
    if (!decoded.error.isEmpty()) {
        filePrint(QStringLiteral("Parse nasResponse data fail: ") + decoded.error);
        return NasResponse<T>(QStringLiteral("-10"), decoded.error);
    }
    response.data = std::move(decoded.data);
    return response;
}
