#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

/**
 * Reads one HTTP/1.1 answer from the bytes a connection delivers, with no socket of its own:
 * interim (1xx) heads, the final head, and a body framed by Content-Length, chunked coding or
 * the end of the connection, decoded when it comes gzip or deflate encoded (and whole only when
 * the coded stream ended where the framing did). A gzip body is read member after member, as
 * gunzip reads it; a byte after the last member (or after a deflate stream) that begins no member
 * fails the answer. Any other content coding, or more than one, fails it too: the body would pass
 * through still coded. Heads end with an empty line however their lines end (CRLF or a bare LF);
 * a length is digits alone; chunked is the only transfer coding taken.
 * The exchange feeds it what it reads; a fuzz target feeds it anything.
 *
 * A body kept in memory costs its bytes once: room for an announced length is reserved at the
 * head (within the body limit), one of unknown length grows geometrically, plain body bytes can be
 * read straight into it (bodyRoom()), and it is handed over by move (takeBody()).
 *
 * Every byte is looked at once: the end of a head, a chunk line or a trailer is searched for in
 * new bytes only, and repeated header names are merged through an index, so a hostile answer
 * costs time linear in its length. What it keeps is bounded: heads with their trailers by
 * kMaxHeadBytes, a chunk line by kMaxChunkLine, the decoded body by the body limit.
 */
class HttpAnswerReader
{
public:
    // The heads of one answer (interim ones included) with its chunked trailers: curl and nginx
    // take a few tens of KiB; the NAS's heads are well under one.
    static constexpr qsizetype kMaxHeadBytes = 256 * 1024;
    // A chunk-size line with its extensions (real ones are a few bytes).
    static constexpr qsizetype kMaxChunkLine = 4096;
    // A body kept in memory that inflates beyond this, at more than kMaxRatio times its encoded
    // size, is refused (the same guard QNetworkAccessManager applies).
    static constexpr qint64 kInflateCheckAfter = 10 * 1024 * 1024;
    static constexpr qint64 kMaxRatio = 40;

    // headTooLarge / bodyTooLarge: past kMaxHeadBytes / the body limit. stopped: the sink said
    // no more. cut: the framing ended a coded body before its coded stream ended.
    enum class Error { none, protocol, headTooLarge, bodyTooLarge, stopped, cut };
    // Takes the decoded body piece by piece; false stops the reading (Error::stopped).
    using Sink = std::function<bool(const char *data, qsizetype size)>;

    HttpAnswerReader();
    ~HttpAnswerReader();
    HttpAnswerReader(const HttpAnswerReader &) = delete;
    HttpAnswerReader &operator=(const HttpAnswerReader &) = delete;

    // Both before the first feed. With no sink the body is kept (body()).
    void setSink(Sink sink) { m_sink = std::move(sink); }
    // The most decoded body bytes the answer may carry; a larger announced length is refused at
    // once. Negative: none.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }

    // Reads received bytes; true once the answer is complete or has failed. Bytes after the end
    // of the answer are only counted (excessBytes()).
    bool feed(const char *data, qsizetype size);
    // The peer ended the connection in good order: completes a body delimited by that end.
    // True when the answer is complete.
    bool endOfInput();

    bool isFinished() const { return m_state == State::done || m_state == State::failed; }
    bool isComplete() const { return m_state == State::done; }
    Error error() const { return m_error; }
    bool hasHead() const { return m_haveHead; }
    // The body runs until the connection ends.
    bool endsWithConnection() const { return m_haveHead && m_framing == Framing::untilClose; }
    // The connection may carry another request once this answer is complete.
    bool keepAlive() const { return m_keepAlive; }
    int status() const { return m_status; }
    QString reason() const { return m_reason; }
    // Names in lower case; repeated names joined with ", ".
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray header(QByteArrayView name) const;
    // Empty when a sink took the body, or once it was taken.
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }
    // Where the next body bytes may be put as they come off the connection, when the body is kept
    // in memory and they are plain body (neither coded nor chunk framing): up to *room bytes, none
    // of them past the body limit. Null when they have to be fed. bodyArrived() says how many
    // were put there (0 too); nothing else may come in between.
    char *bodyRoom(qsizetype *room);
    // Takes `size` bytes put at bodyRoom(); true once the answer is complete or has failed.
    bool bodyArrived(qsizetype size);
    // The next bytes are a chunk's framing (its size line, the line end after it, trailers).
    bool atChunkFraming() const
    {
        return m_state == State::chunkLine || m_state == State::chunkEnd || m_state == State::trailers;
    }
    // Bytes copied in keeping the body: each one feed() put in, and the body so far each time it
    // moved to grow (bytes put at bodyRoom() are the caller's copy). A seam for the tests that
    // keep this linear in the body's size.
    qint64 bodyCopyBytes() const { return m_copied; }
    qint64 bodyBytes() const { return m_bodyBytes; }
    qint64 excessBytes() const { return m_excess; }

private:
    enum class State { head, body, chunkLine, chunkData, chunkEnd, trailers, done, failed };
    enum class Framing { none, length, chunked, untilClose };
    struct Inflater;

    bool fail(Error error);
    // The framing says the body ended: done, or cut when a coded stream has not ended with it.
    bool endBody();
    qsizetype takeHead(const char *data, qsizetype size);
    bool parseHead(QByteArrayView head);
    // One line ending in LF, in place or gathered in m_pending; -1 when failed.
    qsizetype takeLine(const char *data, qsizetype size, qsizetype maxLength, QByteArrayView *line);
    qsizetype takeChunkLine(const char *data, qsizetype size);
    qsizetype takeTrailer(const char *data, qsizetype size);
    bool deliver(const char *data, qsizetype size);
    bool inflateBytes(const char *data, qsizetype size);
    bool emitBody(const char *data, qsizetype size);
    // Room for `more` body bytes after the kept ones, growing geometrically within the limit.
    void reserveBody(qsizetype more);

    State m_state = State::head;
    Error m_error = Error::none;
    Framing m_framing = Framing::none;
    Sink m_sink;
    qint64 m_bodyLimit = -1;

    QByteArray m_pending;       // an unfinished head, chunk line or trailer
    bool m_sawCr = false;       // of the line end after a chunk's data
    qsizetype m_headBytes = 0;  // heads and trailers so far
    bool m_haveHead = false;
    int m_status = -1;
    QString m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    bool m_keepAlive = true;
    qint64 m_remaining = 0;  // of the body (length framing) or of the current chunk
    qint64 m_bodyBytes = 0;  // decoded
    qint64 m_excess = 0;
    QByteArray m_body;
    qsizetype m_roomAt = -1;  // where bodyRoom() handed out room (m_body was resized past it)
    qint64 m_copied = 0;
    std::unique_ptr<Inflater> m_inflater;
};
