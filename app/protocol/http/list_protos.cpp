/*
 * Sends the NAS requests that answer with lists or records and turns each envelope into a typed
 * answer. A request coroutine awaits exec and hands the envelope to a decoder run through
 * parseOnSuccess, or to parseAlways when the answer carries no data. The listing and find decoders
 * take the data in up to three forms, in this order: kept JSON text, a parsed JSON value, then a
 * variant. A decoder gives a value, an error text, or neither when the data as a whole has an
 * unexpected shape. The helpers in the unnamed namespace unpack lists and maps that arrive as JSON
 * inside a string.
 */
#include "protocol/http/list_protos.h"

#include "protocol/file_list_const/file_list_const.h"
#include "protocol/internal/http/list_text_decode.h"
#include "protocol/internal/http/nas_decoded.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A list, or text holding a JSON list.
std::optional<QVariantList> listView(const QVariant &value)
{
    // Text that does not parse as a JSON list gives nullopt, while the text "[]" gives an empty
    // list, so a caller can tell "no list" from "no entries".
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isArray())
            return doc.array().toVariantList();
    }
    return std::nullopt;
}

// A map, or text holding a JSON object.
QVariant mapView(const QVariant &value)
{
    // Only text holding an object is converted; anything else, including text that is not JSON, is
    // returned unchanged, so the caller must cope with a value that is not a map.
    if (value.typeId() == QMetaType::QString) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isObject())
            return doc.object().toVariantMap();
    }
    return value;
}
// The JSON forms of the two above, read without making variants.
std::optional<QJsonArray> jsonListView(const QJsonValue &value)
{
    if (value.isArray())
        return value.toArray();
    if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isArray())
            return doc.array();
    }
    return std::nullopt;
}

// Unlike mapView, this gives nullopt for whatever is neither an object nor text holding one, and
// the find decoder skips such a hit.
std::optional<QJsonObject> jsonMapView(QJsonValueConstRef value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (doc.isObject())
            return doc.object();
    }
    return std::nullopt;
}
}  // namespace

// A page is decoded whole or not at all: the first row that is not a map, or that RawDir refuses,
// ends the decoding with an error, and the rows added before it are discarded with the local page.
// Three rows of which the second is bad therefore give an error, not a page of two.
FileListResponse FileListProto::parse(const CommonNasResponse &envelope)
{
    return parseOnSuccess<NasListingPage>(envelope, [](const HttpData &data) -> NasDecoded<NasListingPage> {
        // Rows go straight into the page's entries, reserved once: pages of thousands of rows.
        // A listing kept as JSON text is read from it, one that came parsed is read in place.
        if (const std::optional<QByteArrayView> text = data.jsonText()) {
            // When the text reader gives no page, control goes on to the forms below rather than
            // reporting an error here, so they settle what it declined.
            if (std::optional<NasListingPage> page = listingFromJsonText(*text))
                return {std::move(page), {}};
        }
        NasListingPage page;
        if (const QJsonValue *json = data.json()) {
            // Data that is not a list gives neither a page nor an error text, unlike a bad row
            // inside a list, which names its fault.
            if (!json->isArray())
                return {};
            const QJsonArray rows = json->toArray();
            page.entries.reserve(rows.size());
            for (const QJsonValueConstRef row : rows) {
                // A row must be an object itself; text holding a JSON object is not unpacked here,
                // as it is for find hits.
                if (!row.isObject())
                    return {std::nullopt, QStringLiteral("type error: a listing entry is not a map")};
                QString error;
                std::optional<RawDir> raw = RawDir::fromJson(row.toObject(), &error);
                if (!raw)
                    return {std::nullopt, error};
                page.add(std::move(*raw));
            }
            return {std::move(page), {}};
        }
        // The variant form keeps the rules of the JSON branch above: no list gives an empty
        // result, a bad row an error. A change to one branch needs the same change in the other,
        // or the answer would depend on how the data arrived.
        if (data.typeId() != QMetaType::QVariantList)
            return {};
        const QVariantList rows = data.toList();
        page.entries.reserve(rows.size());
        for (const QVariant &row : rows) {
            if (row.typeId() != QMetaType::QVariantMap)
                return {std::nullopt, QStringLiteral("type error: a listing entry is not a map")};
            QString error;
            std::optional<RawDir> raw = RawDir::fromJson(row.toMap(), &error);
            if (!raw)
                return {std::nullopt, error};
            page.add(std::move(*raw));
        }
        return {std::move(page), {}};
    });
}

QCoro::Task<FileListResponse> FileListProto::getFileList(QString directory, int limit, qint64 offset,
                                                         CancelToken *token)
{
    const CommonNasResponse envelope = co_await exec(NasURL::fileList, FileListRequest(limit, offset, directory),
                                                     std::nullopt, kDefaultReceiveTimeoutMs, token);
    co_return parse(envelope);
}

QString FileFindProto::relativeToHomeshare(const QString &directory)
{
    const QString share = kHomeShareDir;
    if (!directory.startsWith(share))
        return directory;
    // The prefix test above means indexOf gives 0 here, so this cuts exactly the share's own
    // characters off the front.
    const QString rest = directory.mid(directory.indexOf(share) + share.size());
    if (rest.isEmpty())
        return QStringLiteral("/");
    // The slash is added only when the remainder lacks one, so a folder under the share comes out
    // with a leading "/" and without a doubled one.
    return rest.startsWith(QLatin1Char('/')) ? rest : QLatin1Char('/') + rest;
}

// Decoding is tolerant per hit, in contrast to the listing: a hit that cannot be read or lacks its
// path, name or size is left out and the others are kept. Ten hits with one lacking a size give
// nine results and no error.
FileFindResponse FileFindProto::parse(const CommonNasResponse &envelope)
{
    return parseOnSuccess<QList<FileResult>>(envelope, [](const HttpData &data) -> NasDecoded<QList<FileResult>> {
        // Hits the pages cannot place are dropped.
        const auto placeable = [](const FileResult &r) { return r.filepath && r.filename && r.filesize; };
        // An answer kept as JSON text is read straight from it; one that came parsed is read hit by
        // hit in place: thousands of hits.
        if (const std::optional<QByteArrayView> text = data.jsonText()) {
            if (std::optional<QList<FileResult>> hits = placeableHitsFromJsonText(*text))
                return {std::move(hits), {}};
        }
        if (const QJsonValue *json = data.json()) {
            // The list may itself be a string holding JSON, and so may each hit in it; both levels
            // are unpacked.
            const std::optional<QJsonArray> hits = jsonListView(*json);
            if (!hits)
                return {};
            QList<FileResult> out;
            // The count is an upper bound, since hits may be dropped below.
            out.reserve(hits->size());
            for (const QJsonValueConstRef hit : std::as_const(*hits)) {
                const std::optional<QJsonObject> object = jsonMapView(hit);
                if (!object)
                    continue;
                FileResult r = FileResult::fromJson(*object);
                if (placeable(r))
                    out << std::move(r);
            }
            return {out, {}};
        }
        const std::optional<QVariantList> hits = listView(data);
        if (!hits)
            return {};
        QList<FileResult> out;
        out.reserve(hits->size());
        for (const QVariant &hit : *hits) {
            // A hit that is not a map still reaches fromJson here, because mapView passes it
            // through; the placeable test then decides whether the result is kept.
            FileResult r = FileResult::fromJson(mapView(hit));
            if (placeable(r))
                out << std::move(r);
        }
        return {out, {}};
    });
}

QCoro::Task<FileFindResponse> FileFindProto::findFile(QString directory, QString key, CancelToken *token,
                                                      bool homeshare)
{
    // The flag picks the address and the form of the folder together; changing only one would send
    // a full path to the homeshare request or a relative one to the plain search. The reference
    // binds to one of the two NasURL objects without copying it.
    const NasURL &url = homeshare ? NasURL::fileFindHomeshare : NasURL::fileFind;
    const QString folder = homeshare ? relativeToHomeshare(directory) : directory;
    const CommonNasResponse envelope =
        co_await exec(url, FileFindRequest(folder, key), std::nullopt, kDefaultReceiveTimeoutMs, token);
    co_return parse(envelope);
}

QCoro::Task<FileFindResponse> FileListByTypeProto::findFilesByType(int pageNum, CancelToken *token)
{
    const CommonNasResponse envelope =
        co_await exec(NasURL::fileListByType, Request(pageNum), std::nullopt, kDefaultReceiveTimeoutMs, token);
    // The answer is decoded as a find answer, so the same rules for dropping hits hold here.
    co_return FileFindProto::parse(envelope);
}

QCoro::Task<FileAuthListResponse> FileAuthListProto::getFileAuthList(QString directory, CancelToken *token)
{
    const CommonNasResponse envelope = co_await exec(NasURL::fileAuthList, FileAuthListRequest(directory), std::nullopt,
                                                     kDefaultReceiveTimeoutMs, token);
    co_return parseOnSuccess<FileAuth>(envelope, [](const QVariant &data) -> NasDecoded<FileAuth> {
        // The rights answer is one record, so data of any other type is reported as an error
        // instead of giving an empty result.
        if (data.typeId() != QMetaType::QVariantMap)
            return {std::nullopt, QStringLiteral("type error: the rights answer is not a map")};
        QString error;
        const auto auth = FileAuth::fromJson(data.toMap(), &error);
        return auth ? NasDecoded<FileAuth>{auth, {}} : NasDecoded<FileAuth>{std::nullopt, error};
    });
}

QCoro::Task<NasVoidResponse> FileAuthUpdateProto::updateFileAuth(QString directory, QString updateUser, QString mask,
                                                                 CancelToken *token)
{
    co_return parseAlways(co_await exec(NasURL::fileAuthUpdate, FileAuthUpdateRequest(directory, updateUser, mask),
                                        std::nullopt, kDefaultReceiveTimeoutMs, token));
}

// Items that are not maps are skipped, but a map NasAlbum cannot read fails the whole list. So [1,
// {good}] gives one album, while [{good}, {bad}] gives only an error.
OpenAIResponse OpenAIProto::parse(const CommonNasResponse &envelope)
{
    return parseOnSuccess<QList<NasAlbum>>(envelope, [](const QVariant &data) -> NasDecoded<QList<NasAlbum>> {
        if (data.typeId() != QMetaType::QVariantList)
            return {};
        QList<NasAlbum> out;
        for (const QVariant &item : data.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const std::optional<NasAlbum> album = NasAlbum::fromJson(item.toMap());
            if (!album)
                return {std::nullopt, QStringLiteral("type error: an album member has the wrong type")};
            out << *album;
        }
        return {out, {}};
    });
}

QCoro::Task<OpenAIResponse> OpenAIProto::initAlbum(CancelToken *token)
{
    co_return parse(co_await exec(NasURL::openAI, NasVoidRequest(), std::nullopt, kDefaultReceiveTimeoutMs, token));
}
