#pragma once

#include <functional>

/**
 * What the user sees when the server answers with an account code (HttpExceptionHandler's
 * signals): 1010 ends the expired login; 934 shows the suspended notice, whose button logs out;
 * 937 logs out at once; 907 shows a toast and logs out; 940 shows the service-error notice, whose
 * button logs out and asks the host to close the module. The 934 notice and the 907 toast run one
 * at a time (later 934 and 907 answers meanwhile only have their status recorded), and at most one
 * 940 notice is up at a time. Neither notice can be dismissed without its button.
 * Subscribed once, by the authentication machine when it is created.
 */
class AccountCodeHandler
{
public:
    static void subscribe();

    // A suspended notice or a cancelled toast is in progress.
    static bool isUnderProcessing;

private:
    static void alert(std::function<void()> action);
    static void toast(std::function<void()> action);
    static void serviceError();
};
