#include "protocol/internal/http/list_text_decode.h"

#include "protocol/internal/ext/json_reader.h"

#include <core/json/json_cursor.h>

#include <algorithm>
#include <cstring>

namespace {
using Kind = JsonCursor::Kind;

// The last text read for one member; rows of one listing repeat their folder and their type, so
// those are made once and shared.
struct LastText
{
    QByteArrayView raw;
    QString text;
    bool set = false;
};

// A text member: text, or null for absent. Another type is the parsed form's type error.
bool readText(JsonCursor &c, std::optional<QString> &out, LastText *last = nullptr)
{
    const Kind kind = c.peek();
    if (kind == Kind::null)
        return c.readNull();
    QByteArrayView raw;
    bool escaped = false;
    if (kind != Kind::string || !c.readRawString(raw, escaped))
        return false;
    if (last && last->set && !escaped && last->raw == raw) {
        out = last->text;
        return true;
    }
    QString text;
    if (!JsonCursor::decodeString(raw, escaped, text))
        return false;
    if (last && !escaped)
        *last = LastText{raw, text, true};
    out = std::move(text);
    return true;
}

// An integer member read tolerantly: a JSON integer, or text holding one; anything else is none.
bool readInteger(JsonCursor &c, std::optional<qint64> &out)
{
    switch (c.peek()) {
        case Kind::number:
            out = c.readInteger();  // other numbers are left to the parsed form
            return out.has_value();
        case Kind::string: {
            QByteArrayView raw;
            bool escaped = false;
            if (!c.readRawString(raw, escaped))
                return false;
            // Plain digits, the usual form, are read from the bytes: no text made per row.
            if (!escaped && !raw.isEmpty() && raw.size() <= 18 &&
                std::all_of(raw.begin(), raw.end(), [](char d) { return d >= '0' && d <= '9'; })) {
                qint64 n = 0;
                for (const char d : raw) n = n * 10 + (d - '0');
                out = n;
                return true;
            }
            QString text;
            if (!JsonCursor::decodeString(raw, escaped, text))
                return false;
            out = integerOfText(text);
            return true;
        }
        default:
            out.reset();
            return c.skipValue();
    }
}

// Compares against a literal of known length: no strlen, a short fixed compare.
template <qsizetype N>
bool keyIs(QByteArrayView key, const char (&name)[N])
{
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// Marks member `bit` as read; false when it was read before in the same object.
bool firstTime(unsigned &seen, unsigned bit)
{
    const bool fresh = !(seen & bit);
    seen |= bit;
    return fresh;
}

// At least as many as the array's objects (a brace inside a text counts too): pages of thousands
// of rows are then built in one allocation, never grown and copied on the way.
qsizetype objectsAtMost(QByteArrayView text)
{
    return std::count(text.begin(), text.end(), '{');
}

bool readRow(JsonCursor &c, RawDir &row, LastText &lastPath, LastText &lastType)
{
    if (!c.beginObject())
        return false;
    unsigned seen = 0;
    bool first = true;
    QByteArrayView key;
    while (c.nextKey(first, key)) {
        bool read = true;
        if (keyIs(key, "path"))
            read = firstTime(seen, 1) && readText(c, row.path, &lastPath);
        else if (keyIs(key, "filename"))
            read = firstTime(seen, 2) && readText(c, row.filename);
        else if (keyIs(key, "type"))
            read = firstTime(seen, 4) && readText(c, row.type, &lastType);
        else if (keyIs(key, "size"))
            read = firstTime(seen, 8) && readInteger(c, row.size);
        else if (keyIs(key, "offset"))
            read = firstTime(seen, 16) && readInteger(c, row.offset);
        else if (keyIs(key, "atime"))
            read = firstTime(seen, 32) && readInteger(c, row.atime);
        else if (keyIs(key, "mtime"))
            read = firstTime(seen, 64) && readInteger(c, row.mtime);
        else
            read = c.skipValue();
        if (!read)
            return false;
    }
    return c.ok();
}

// The text members of one hit as they stand in the answer, before any is decoded.
struct RawHit
{
    enum Field { path, name, size, time, axis, fields };
    QByteArrayView raw[fields];
    bool escaped[fields] = {};
    bool present[fields] = {};
};

// Members that are not text are passed over, as the parsed form does.
bool readHitRaw(JsonCursor &c, RawHit &hit, unsigned &seen, RawHit::Field field)
{
    if (!firstTime(seen, 1u << field))
        return false;
    if (c.peek() != Kind::string)
        return c.skipValue();
    hit.present[field] = c.readRawString(hit.raw[field], hit.escaped[field]);
    return hit.present[field];
}

// UTF-8 the cursor has checked, to UTF-16 at `out`, as QString::fromUtf8 reads it (a byte-order mark
// that leads the text is dropped); the end written, or none for what the check should have refused.
char16_t *checkedUtf8ToUtf16(QByteArrayView text, char16_t *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *out++ = lead;
            ++p;
            continue;
        }
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || end - p < length)
            return nullptr;
        char32_t c = lead & (0x7F >> length);
        for (qsizetype i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return nullptr;
            c = (c << 6) | (p[i] & 0x3F);
        }
        p += length;
        if (c >= 0x10000) {
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
        } else {
            *out++ = char16_t(c);
        }
    }
    return out;
}

// Turns one hit's raw members into text. The members share one block (a hit's texts live and go
// together): one allocation a hit, not one a member, which is most of what thousands of hits cost
// to make and to free. Each member is ended by a zero, as QString keeps its own.
struct HitTexts
{
    LastText lastPath;

    bool make(const RawHit &raw, FileResult &hit)
    {
        std::optional<QString> *const out[RawHit::fields] = {&hit.filepath, &hit.filename, &hit.filesize, &hit.filetime,
                                                             &hit.timeaxis};
        bool inBlock[RawHit::fields] = {};
        // Hits of one folder in a row share its text.
        if (raw.present[RawHit::path] && !raw.escaped[RawHit::path] && lastPath.set &&
            lastPath.raw == raw.raw[RawHit::path])
            *out[RawHit::path] = lastPath.text;
        else
            inBlock[RawHit::path] = raw.present[RawHit::path];
        qsizetype units = 0;
        for (int f = RawHit::name; f < RawHit::fields; ++f) inBlock[f] = raw.present[f];
        for (int f = 0; f < RawHit::fields; ++f)
            if (inBlock[f])
                units += raw.raw[f].size() + 1;  // UTF-16 never takes more units than UTF-8 bytes
        if (units == 0)
            return true;
        QString block(units, Qt::Uninitialized);
        QString::DataPointer &shared = block.data_ptr();
        char16_t *at = shared.data();
        for (int f = 0; f < RawHit::fields; ++f) {
            if (!inBlock[f])
                continue;
            char16_t *const start = at;
            char16_t *const plainEnd = raw.escaped[f] ? nullptr : checkedUtf8ToUtf16(raw.raw[f], at);
            if (plainEnd) {
                at = plainEnd;
            } else {
                QString text;
                if (!JsonCursor::decodeString(raw.raw[f], raw.escaped[f], text))
                    return false;
                std::copy(text.utf16(), text.utf16() + text.size(), at);
                at += text.size();
            }
            *at = u'\0';
            shared.d_ptr()->ref();
            *out[f] = QString(QString::DataPointer(shared.d_ptr(), start, at - start));
            ++at;
        }
        if (inBlock[RawHit::path] && !raw.escaped[RawHit::path])
            lastPath = LastText{raw.raw[RawHit::path], *hit.filepath, true};
        return true;
    }
};

bool readHit(JsonCursor &c, FileResult &hit, HitTexts &texts)
{
    if (!c.beginObject())
        return false;
    RawHit raw;
    unsigned seen = 0;
    bool first = true;
    QByteArrayView key;
    while (c.nextKey(first, key)) {
        bool read = true;
        if (keyIs(key, "filepath"))
            read = readHitRaw(c, raw, seen, RawHit::path);
        else if (keyIs(key, "filename"))
            read = readHitRaw(c, raw, seen, RawHit::name);
        else if (keyIs(key, "filesize"))
            read = readHitRaw(c, raw, seen, RawHit::size);
        else if (keyIs(key, "filetime"))
            read = readHitRaw(c, raw, seen, RawHit::time);
        else if (keyIs(key, "timeaxis"))
            read = readHitRaw(c, raw, seen, RawHit::axis);
        else
            read = c.skipValue();
        if (!read)
            return false;
    }
    return c.ok() && texts.make(raw, hit);
}
}  // namespace

std::optional<NasListingPage> listingFromJsonText(QByteArrayView text)
{
    JsonCursor c(text);
    if (c.peek() != Kind::array || !c.beginArray())
        return std::nullopt;
    NasListingPage page;
    page.entries.reserve(objectsAtMost(text));
    LastText lastPath, lastType;
    bool first = true;
    while (c.nextElement(first)) {
        RawDir row;
        if (c.peek() != Kind::object || !readRow(c, row, lastPath, lastType))
            return std::nullopt;
        page.add(std::move(row));
    }
    if (!c.ok() || !c.atEnd())
        return std::nullopt;
    return page;
}

std::optional<QList<FileResult>> placeableHitsFromJsonText(QByteArrayView text)
{
    JsonCursor c(text);
    if (c.peek() != Kind::array || !c.beginArray())
        return std::nullopt;
    QList<FileResult> hits;
    hits.reserve(objectsAtMost(text));
    HitTexts texts;
    bool first = true;
    while (c.nextElement(first)) {
        const Kind kind = c.peek();
        if (kind == Kind::string)
            return std::nullopt;  // a hit sent as the text of an object
        if (kind != Kind::object) {
            if (!c.skipValue())
                return std::nullopt;
            continue;
        }
        FileResult &hit = hits.emplace_back();
        if (!readHit(c, hit, texts))
            return std::nullopt;
        if (!hit.filepath || !hit.filename || !hit.filesize)
            hits.removeLast();
    }
    if (!c.ok() || !c.atEnd())
        return std::nullopt;
    return hits;
}
