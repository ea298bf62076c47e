#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

/**
 * A strict, single-pass reader of JSON text in UTF-8, for decoding large answers straight into
 * result types without building a JSON tree. It accepts a cautious subset of JSON: whatever it
 * cannot be sure Qt's own parser reads the same way (nesting deeper than kMaxDepth, numbers with
 * long mantissas or exponents, invalid UTF-8, noncharacters, lone surrogate escapes, control
 * characters, a byte-order mark, escaped keys) is a fault, so a caller that meets a fault decodes
 * the text with QJsonDocument instead and keeps that outcome. After a fault every call fails.
 *
 * Guarantees: never reads outside the text; time linear in the text; no recursion.
 */
class JsonCursor
{
public:
    // Containers nested deeper than this below any value read are a fault.
    static constexpr int kMaxDepth = 64;

    enum class Kind : quint8 { none, object, array, string, number, boolean, null };

    explicit JsonCursor(QByteArrayView text) : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size())
    {
    }

    bool ok() const { return !m_failed; }
    // Offset of the next unread byte from the start of the text.
    qsizetype pos() const { return m_at - m_begin; }

    // Skips white space; the kind of the value that starts there, none at the end or after a fault.
    Kind peek();
    // Skips white space; true when nothing else is left.
    bool atEnd();

    // An object is read as beginObject(), then nextKey() until it returns false (at the closing
    // brace, or on a fault: check ok()), reading or skipping one value after each key. `first`
    // starts true and is kept by the caller. The key is its raw text between the quotes.
    bool beginObject();
    bool nextKey(bool &first, QByteArrayView &key);
    // A list likewise: beginArray(), then nextElement() before each element.
    bool beginArray();
    bool nextElement(bool &first);

    // A text value, its escapes decoded.
    bool readString(QString &out);
    // A text value's raw bytes between the quotes; `escaped` tells whether it holds escapes.
    bool readRawString(QByteArrayView &raw, bool &escaped);
    // A number written as a plain integer of at most 18 digits; any other number is a fault.
    std::optional<qint64> readInteger();
    // true or false.
    std::optional<bool> readBoolean();
    bool readNull();
    // Any one value, checked as it is passed over.
    bool skipValue();

    // Decodes the raw text of a string (as readRawString gives it) into `out`.
    static bool decodeString(QByteArrayView raw, bool escaped, QString &out);

private:
    // Hidden: not interposable, so the compiler may inline them into the readers.
    Q_DECL_HIDDEN bool fail();
    Q_DECL_HIDDEN void skipSpace();
    Q_DECL_HIDDEN bool expect(char c);
    Q_DECL_HIDDEN bool scanString(QByteArrayView &raw, bool &escaped);
    Q_DECL_HIDDEN bool scanNumber(bool &integral);
    Q_DECL_HIDDEN bool scanLiteral(const char *word, qsizetype size);
    Q_DECL_HIDDEN bool scanScalar();

    const char *m_begin;
    const char *m_at;
    const char *m_end;
    bool m_failed = false;
};
