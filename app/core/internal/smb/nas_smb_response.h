#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Why an SMB plug-in call failed, from the answer's "error_code".
enum class SmbResponseError { cancelled = 0, noDiskSpace = 1, remoteDirNotExist = 2, other = 3 };

QString toString(SmbResponseError error);  // "SmbResponseError.cancelled"

/**
 * The outcome of one SMB plug-in call: the answer's "result", its mapped "error_code" and, when it
 * succeeded, the whole answer map.
 */
struct NasSmbResponse
{
    bool success = false;
    std::optional<SmbResponseError> error;
    std::optional<QVariantMap> data;

    // 4001 cancelled, 4002 noDiskSpace, 4003 remoteDirNotExist, anything else other.
    static SmbResponseError errorForCode(qint64 code);
    // No answer map: success false, no error, no data. A "result" that is not a boolean or an
    // "error_code" that is not an integer is malformed: nullopt with *problem set.
    static std::optional<NasSmbResponse> fromAnswer(const std::optional<QVariantMap> &answer, QString *problem);

    // "NasSmbResponse(success: true, error: null, data: {...})".
    QString toString() const;
};

// A plug-in call's response, or the channel failure that kept it from arriving.
struct SmbCallResult
{
    std::optional<NasSmbResponse> response;
    QString channelError;

    bool isOk() const { return response.has_value(); }
    // A channel failure counts as a failed response for callers that only read success.
    bool succeeded() const { return response && response->success; }
};
