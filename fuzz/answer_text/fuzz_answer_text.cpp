// Answers read straight from their text against the same answers parsed with QJsonDocument: the
// strict text reader may step back (none), but whatever it reads must be what the parsed form
// gives, and it must never take a text the parser refuses. Any difference aborts.

#include "fuzz_support.h"

#include <core/json/json_cursor.h>
#include <http/http_response.h>
#include <protocol/http/list_protos.h>
#include <protocol/http/nas_response.h>
#include <protocol/internal/http/list_text_decode.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace {
void differ(const char *what)
{
    std::fprintf(stderr, "text and parsed forms differ: %s\n", what);
    std::abort();
}

std::optional<QJsonDocument> parsed(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

bool samePages(const NasListingPage &a, const NasListingPage &b)
{
    if (a.rows != b.rows || a.highestOffset != b.highestOffset || a.entries.size() != b.entries.size())
        return false;
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        const NasFile &x = a.entries.at(i);
        const NasFile &y = b.entries.at(i);
        if (x.path != y.path || x.name != y.name || x.isFile != y.isFile || x.size != y.size ||
            x.offset != y.offset || x.atime != y.atime || x.mtime != y.mtime)
            return false;
    }
    return true;
}

// The input as the relay's whole answer.
void answer(const QByteArray &input, const std::optional<QJsonDocument> &doc)
{
    const std::optional<HttpResponse> fromText = HttpResponse::fromJsonText(input);
    if (!fromText)
        return;
    if (!doc || !doc->isObject())
        differ("an answer the parser refuses was read");
    const HttpResponse fromTree = HttpResponse::fromJson(doc->object());
    if (fromText->code != fromTree.code || fromText->message != fromTree.message)
        differ("code or message");
    const CommonNasResponse a = CommonNasResponse::fromHttpResponse(*fromText);
    const CommonNasResponse b = CommonNasResponse::fromHttpResponse(fromTree);
    if (a.errorCode != b.errorCode || a.errorMsg != b.errorMsg)
        differ("NAS envelope");
    const FileListResponse listA = FileListProto::parse(a);
    const FileListResponse listB = FileListProto::parse(b);
    if (listA.errorCode != listB.errorCode || listA.errorMsg != listB.errorMsg ||
        listA.data.has_value() != listB.data.has_value() || (listA.data && !samePages(*listA.data, *listB.data)))
        differ("listing");
    const FileFindResponse hitsA = FileFindProto::parse(a);
    const FileFindResponse hitsB = FileFindProto::parse(b);
    if (hitsA.errorCode != hitsB.errorCode || hitsA.data != hitsB.data)
        differ("search hits");
    if (fromText->data.variant() != fromTree.data.variant())
        differ("data read as a whole");
}

// The input as the NAS envelope's data.
void data(const QByteArray &input, const std::optional<QJsonDocument> &doc)
{
    CommonNasResponse envelope = CommonNasResponse::failure(QStringLiteral("0"), QString());
    if (const std::optional<NasListingPage> page = listingFromJsonText(input)) {
        if (!doc || !doc->isArray())
            differ("a listing the parser refuses was read");
        envelope.data = HttpData::fromJson(doc->array());
        const FileListResponse fromTree = FileListProto::parse(envelope);
        if (!fromTree.success() || !fromTree.data || !samePages(*page, *fromTree.data))
            differ("listing rows");
    }
    if (const std::optional<QList<FileResult>> hits = placeableHitsFromJsonText(input)) {
        if (!doc || !doc->isArray())
            differ("hits the parser refuses were read");
        envelope.data = HttpData::fromJson(doc->array());
        if (FileFindProto::parse(envelope).data != hits)
            differ("hits");
    }
    JsonCursor c(input);
    if (c.skipValue() && c.atEnd() && (input.trimmed().startsWith('{') || input.trimmed().startsWith('[')) && !doc)
        differ("a value the parser refuses was passed over");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useScratchDocuments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray input = fuzz::bytes(bytes, size);
    const std::optional<QJsonDocument> doc = parsed(input);
    answer(input, doc);
    data(input, doc);
    return 0;
}
