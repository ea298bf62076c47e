#pragma once

#include "http/http_transfer.h"
#include "http/http_types.h"

#include <QCoroTask>
#include <QStringList>

/**
 * Sends one request on the calling (UI) thread over HttpExchange, http and https alike, following
 * redirects as Qt's network access does (never from https to http). The idle limit
 * (the receive time-out, else the connect time-out) starts over on every progress; a time-out and a
 * cancel both abort the exchange, and our own flags tell them apart. Any 2xx status is an answer;
 * another status is a failure of kind response carrying the answer; a broken or refused
 * connection is a socket failure. A download streams a 2xx body to its save path through a fixed
 * buffer (memory does not grow with the file); it succeeds only when the file could be opened,
 * every byte was written and the announced length arrived, and otherwise removes what it wrote;
 * it never writes more than the size it expects. A request whose answer is kept in memory also has
 * a whole deadline (RequestOptions::deadlineMs), from its first byte to its last hop's answer,
 * whatever the redirects. A time-out is named by the phase it ended (connect, send, or receive
 * time-out), whichever limit ended it.
 * A file part with a source path streams from the local file while it is sent; a file that
 * cannot be read fails the request.
 */
class HttpTransport
{
public:
    // An API request's whole time, however its bytes trickle in: ten times the idle time-out
    // API requests have by default.
    static constexpr int kApiDeadlineMs = 100'000;
    // What a request with no deadline of its own gets in place of kApiDeadlineMs (tests).
    static void setApiDeadlineMs(int ms);

    static QCoro::Task<HttpOutcome> send(RequestOptions options);
    // The body of a 2xx answer goes to `target` instead (HttpTransfer::send).
    static QCoro::Task<HttpOutcome> send(RequestOptions options, HttpBodyTarget target);
    // Closes the calling thread's idle kept-alive connections (a peer going away, tests that stop
    // their servers).
    static void closeIdleConnections();
    // The calling thread's requests under way, as "METHOD path" in the order they started: a check
    // that none outlives the page or test that started it.
    static QStringList liveRequests();
};
