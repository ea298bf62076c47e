#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

/**
 * The module's side of the video proxy's channel for what the sign-in tells the proxy: the NAS
 * host (the transfer server's address) and the control server's base address. Never fails towards
 * its caller: a channel failure, or no engine to send through, is printed and answers false.
 */
class Vistrel
{
public:
    static QCoro::Task<bool> updateNasHost(QString host);
    // The proxy does not implement this one yet; the answer is only printed.
    static QCoro::Task<bool> updateNasBaseURL(QString baseUrl);
    // The bytes of the proxy's segment cache; none when the channel failed.
    static QCoro::Task<std::optional<qint64>> getCacheSize();
    // Asks the proxy to delete its segment cache; the deletion may finish after the answer.
    static QCoro::Task<bool> clearCache();
};
