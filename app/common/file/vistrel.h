#pragma once

#include <QCoroTask>
#include <QString>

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
};
