// Echo replies as a raw ICMP socket hands them to the reachability probe: any bytes from the
// network, with or without an IP header in front. Only a number that was sent and not yet answered
// may come out, each at most once, whatever the bytes say.

#include "fuzz_support.h"

#include <core/internal/smb/reachability_probe.h>

#include <QList>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // 1 byte: how many requests, how many of them sent, and the socket's kind; then datagrams,
    // each after a byte of its length.
    if (size < 1)
        return 0;
    const int count = data[0] & 0x0f;
    const bool raw = data[0] & 0x80;
    IcmpEchoBook book(count, 0x5a17, QByteArrayLiteral("own-tokn"), raw);
    const int sending = qMin(count, (data[0] >> 4) & 0x07);
    for (int i = 0; i < sending; ++i)
        if (book.nextRequest().size() != IcmpEchoBook::kRequestSize)
            std::abort();
    QList<bool> answered(sending, false);
    for (size_t at = 1; at < size;) {
        const size_t length = qMin<size_t>(data[at], size - at - 1);
        const auto reply = book.takeReply(QByteArrayView(data + at + 1, qsizetype(length)), raw);
        if (reply) {
            if (*reply < 0 || *reply >= sending || answered.at(*reply))
                std::abort();
            answered[*reply] = true;
        }
        at += 1 + length;
    }
    return 0;
}
