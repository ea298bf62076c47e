#pragma once

#include "common/http/http_response.h"
#include "common/http/http_types.h"

#include <functional>

/**
 * Reacts to every answer that is not a success: logs it with its address (never its query) and
 * handles the account codes. 1010 ends the expired login; 934 marks the user suspended and shows
 * the suspended notice, whose button logs out; 937 logs out at once; 907 marks the account
 * cancelled, shows a toast and logs out; 940 shows the service-error notice, whose button logs out
 * and asks the host to close the module. The 934 notice and the 907 toast run one at a time (later
 * 934 and 907 answers only record the status meanwhile), and at most one 940 notice is up at a
 * time. Neither notice can be dismissed without its button. Never fails the request.
 */
class HttpExceptionHandler
{
public:
    static void handler(const HttpResponse &response, const RequestOptions &options);

    // A suspended notice or a cancelled toast is in progress.
    static bool isUnderProcessing;

private:
    static void alert(std::function<void()> action);
    static void toast(std::function<void()> action);
    static void serviceError();
};
