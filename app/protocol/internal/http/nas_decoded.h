#pragma once

#include "protocol/file_list_const/file_list_const.h"
#include "protocol/http/nas_response.h"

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
    return NasVoidResponse(envelope.errorCode, envelope.errorMsg);
}

// A "0" answer has its data decoded; any other keeps only code and text. A decoding fault turns
// into "-10" with the fault as text, so callers see a failure, not a throw. `decode` takes the
// data as a `const QVariant &`, or as a `const HttpData &` to read JSON answers in place.
template <typename T, typename Decode>
NasResponse<T> parseOnSuccess(const CommonNasResponse &envelope, const Decode &decode)
{
    NasResponse<T> response(envelope.errorCode, envelope.errorMsg);
    if (!response.success())
        return response;
    NasDecoded<T> decoded = decode(envelope.data);
    if (!decoded.error.isEmpty()) {
        filePrint(QStringLiteral("Parse nasResponse data fail: ") + decoded.error);
        return NasResponse<T>(QStringLiteral("-10"), decoded.error);
    }
    response.data = std::move(decoded.data);
    return response;
}
