#pragma once

#include "http/http_types.h"

#include <QCoroTask>

#include <functional>
#include <variant>

using HttpOutcome = std::variant<RawResponse, HttpError>;

// Where the body of a 2xx answer goes when its caller writes it itself.
struct HttpBodyTarget
{
    // At the first body byte of a 2xx answer, with its status and head: true sends the body to
    // write(); false keeps it, bounded, as the answer's body (an error envelope).
    std::function<bool(int status, const QList<QPair<QByteArray, QByteArray>> &headers)> accept;
    // A piece of the body; false stops the transfer, which then fails (the target knows why).
    std::function<bool(const char *data, qsizetype size)> write;
};

/**
 * A transfer that writes its own file: the request goes the one way every request of the module
 * goes (the transport's head writer, redirect rules, failure map, time-out and cancel hook), but
 * through none of a client's stages (no module headers, no token refresh, no envelope). The body
 * of a 2xx answer goes to `target` piece by piece as it arrives and is never held whole.
 */
namespace HttpTransfer {
QCoro::Task<HttpOutcome> send(RequestOptions options, HttpBodyTarget target);
// A request whose answer is kept in memory (a picture or a report fetched by address), on the same
// road and through none of a client's stages either: bounded by options.answerLimitBytes and the
// whole deadline; only a 2xx is an answer.
QCoro::Task<HttpOutcome> fetch(RequestOptions options);
// A GET of `address` for fetch(): its body as it came, given up after `idleMs` without a byte, and
// never held past `limitBytes`.
RequestOptions fetchRequest(QString address, int idleMs, qint64 limitBytes);
// The same for a whole file kept in memory: a transfer, whose length is the file's, so only the
// idle time-out bounds its time, never an API request's whole deadline.
RequestOptions fileFetchRequest(QString address, int idleMs, qint64 limitBytes);
// Closes idle kept-alive connections (tests that stop their servers).
void closeIdleConnections();
}  // namespace HttpTransfer
