// An HTTP answer as the exchange reads it off a connection, with no socket: interim heads,
// length, chunked and close-delimited bodies, gzip (member after member) and deflate, trailers.
// The first input byte picks the options (a body limit, the end of the connection after the
// bytes), the second how the bytes are cut into reads; the rest is the answer. Read whole and read
// in pieces, the answer must come out the same: the reader keeps its place across reads, so how
// bytes arrive changes nothing. Kept in memory, it must come out the same again when its plain
// body bytes are put straight into the body's room, as the exchange reads them off a socket.

#include <http/internal/http_answer_reader.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
struct Reading
{
    bool finished = false;
    bool complete = false;
    HttpAnswerReader::Error error = HttpAnswerReader::Error::none;
    int status = -1;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 excess = 0;

    bool operator==(const Reading &) const = default;
};

// The end of the input (when the connection ended) and what the reader then says.
void endReading(HttpAnswerReader &reader, bool ended, Reading &out)
{
    if (ended && !reader.isFinished())
        reader.endOfInput();
    out.finished = reader.isFinished();
    out.complete = reader.isComplete();
    out.error = reader.error();
    out.status = reader.hasHead() ? reader.status() : -1;
    if (reader.hasHead())
        out.headers = reader.headers();
    out.excess = reader.excessBytes();
}

// Pieces of 1 to 64 bytes in a pattern the seed picks; 0: all at once.
Reading read(const QByteArray &answer, unsigned seed, qint64 limit, bool ended)
{
    Reading out;
    HttpAnswerReader reader;
    reader.setBodyLimit(limit);
    reader.setSink([&out](const char *data, qsizetype size) {
        out.body.append(data, size);
        return true;
    });
    qsizetype at = 0;
    unsigned state = seed;
    while (at < answer.size()) {
        qsizetype piece = answer.size() - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            piece = qMin<qsizetype>(piece, qsizetype((state >> 16) % 64) + 1);
        }
        reader.feed(answer.constData() + at, piece);
        at += piece;
    }
    endReading(reader, ended, out);
    return out;
}
// Kept in memory, in pieces as read() cuts them, plain body bytes put at bodyRoom().
Reading readIntoRoom(const QByteArray &answer, unsigned seed, qint64 limit, bool ended)
{
    Reading out;
    HttpAnswerReader reader;
    reader.setBodyLimit(limit);
    qsizetype at = 0;
    unsigned state = seed;
    while (at < answer.size() && !reader.isFinished()) {
        state = state * 1103515245u + 12345u;
        qsizetype piece = qMin<qsizetype>(answer.size() - at, qsizetype((state >> 16) % 64) + 1);
        qsizetype room = 0;
        if (char *into = reader.bodyRoom(&room)) {
            piece = qMin(piece, room);
            std::memcpy(into, answer.constData() + at, size_t(piece));
            reader.bodyArrived(piece);
        } else {
            reader.feed(answer.constData() + at, piece);
        }
        at += piece;
    }
    if (at < answer.size())
        reader.feed(answer.constData() + at, answer.size() - at);
    endReading(reader, ended, out);
    out.body = reader.takeBody();
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned options = data[0];
    const unsigned seed = data[1] | 1u;
    const QByteArray answer(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const qint64 limit = (options & 1) ? 64 : -1;
    const bool ended = options & 2;

    Reading whole = read(answer, 0, limit, ended);
    Reading pieces = read(answer, seed, limit, ended);
    // Both read it whole, or both failed: which fault a broken coded body shows first (bad data, or
    // output past the limit) and how much of it came out depends on where zlib stopped.
    if (!whole.complete) {
        for (Reading *r : {&whole, &pieces}) {
            r->body.clear();
            if (r->error != HttpAnswerReader::Error::none)
                r->error = HttpAnswerReader::Error::protocol;
        }
    }
    if (!(whole == pieces))
        std::abort();
    if (whole.complete && whole.error != HttpAnswerReader::Error::none)
        std::abort();
    if (limit >= 0 && whole.body.size() > limit)
        std::abort();

    // The body kept in memory, as the exchange keeps an API answer.
    HttpAnswerReader kept;
    kept.setBodyLimit(limit);
    kept.feed(answer.constData(), answer.size());
    if (ended)
        kept.endOfInput();
    if (kept.isComplete() && kept.body() != whole.body)
        std::abort();
    // Kept in memory with its plain bytes put into the body's room: the same answer, the same
    // outcome (errors of a coded body aside, as above).
    Reading room = readIntoRoom(answer, seed, limit, ended);
    if (room.complete != whole.complete || room.status != whole.status || room.headers != whole.headers ||
        room.excess != whole.excess || (room.complete && room.body != whole.body))
        std::abort();
    if (limit >= 0 && room.body.size() > limit)
        std::abort();
    return 0;
}
