// One search answer of 5,000 hits (Chinese, emoji, mixed case, spaces, "%" and "#") taken the
// search page's way: the NAS decode, the listing (filter, shared-space paths, newest first) and the
// highlight spans of every name; against the bare decode of the same answer, the floor any search
// pays. Rounds of the two alternate; each prints a sample line for bench/lib/report.py (pair
// search-5000).
//
//   bench_search [pairs, default 7]

#include "module/find/controller/file_find_controller.h"
#include "module/find/controller/find_highlight.h"

#include <common/http/http_response.h>
#include <common/http/interceptor/http_response_interceptor.h>
#include <module/filelist/http/list_protos.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <variant>

namespace {

constexpr int kHits = 5000;
const QString kKey = QStringLiteral("相册");

QString nameOf(int i)
{
    const QString n = QString::number(i);
    switch (i % 5) {
        case 0:
            return QStringLiteral("家庭相册_") + n + QStringLiteral(".jpg");
        case 1:
            return QStringLiteral("Report 相 ") + n + QStringLiteral(" 册.PDF");
        case 2:
            return QStringLiteral("旅行😀相册") + n + QStringLiteral(".png");
        case 3:
            return QStringLiteral("50%_off#相册") + n + QStringLiteral(".txt");
        default:
            return QStringLiteral("notes 相册 final ") + n + QStringLiteral(".md");
    }
}

QByteArray answer()
{
    QJsonArray hits;
    for (int i = 0; i < kHits; ++i) {
        const qint64 t = 1700000000 + (i * 7919) % kHits;
        hits.append(QJsonObject{{QStringLiteral("filepath"), QStringLiteral("/资料/%1/").arg(i % 17)},
                                {QStringLiteral("filename"), nameOf(i)},
                                {QStringLiteral("filesize"), QString::number(i * 1024 + 3)},
                                {QStringLiteral("filetime"), QStringLiteral("%1.000000").arg(t)},
                                {QStringLiteral("timeaxis"), QString::number(t)}});
    }
    const QJsonObject nas{{QStringLiteral("errorCode"), QStringLiteral("0")},
                          {QStringLiteral("errorMsg"), QStringLiteral("success")},
                          {QStringLiteral("data"), hits}};
    const QJsonObject http{{QStringLiteral("code"), 200},
                           {QStringLiteral("msg"), QStringLiteral("success")},
                           {QStringLiteral("data"), nas}};
    return QJsonDocument(http).toJson(QJsonDocument::Compact);
}

// The envelope the HTTP chain's response stage makes of a 200 answer.
HttpResponse envelopeOf(const QByteArray &body)
{
    static HttpResponseInterceptor stage;
    RawResponse raw;
    raw.statusCode = 200;
    raw.body = body;
    std::optional<HttpResponse> envelope;
    // The stage never suspends, so the continuation runs before then() returns.
    stage.onResponse(std::move(raw)).then([&envelope](HttpInterceptor::ResponseStep step) {
        if (auto *answer = std::get_if<RawResponse>(&step))
            envelope = answer->envelope;
    });
    return envelope.value_or(HttpResponse::failure());
}

FileFindResponse decode(const QByteArray &body)
{
    return FileFindProto::parse(CommonNasResponse::fromHttpResponse(envelopeOf(body)));
}

qint64 decodeOnly(const QByteArray &body)
{
    const FileFindResponse r = decode(body);
    return r.data ? r.data->size() : 0;
}

// Decode, list and highlight: what the page needs before it paints its rows.
qint64 searchAndHighlight(const QByteArray &body)
{
    const FileFindResponse r = decode(body);
    const QList<FileResult> listed = FileFindController::listedHits(r.data.value_or(QList<FileResult>()), false);
    qint64 spans = 0;
    for (const FileResult &hit : listed) {
        const QString name = hit.filename.value_or(QString());
        spans += buildShaderText(name, findPosMatchKey(name, kKey)).size();
    }
    return spans;
}

template <typename F>
double seconds(F f, qint64 &sink)
{
    QElapsedTimer t;
    t.start();
    sink += f();
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QByteArray body = answer();
    const qint64 decoded = decodeOnly(body);
    const qint64 spans = searchAndHighlight(body);
    std::printf("answer of %d hits, %.1f KiB of JSON: %lld decoded, %lld spans\n", kHits, body.size() / 1024.0,
                static_cast<long long>(decoded), static_cast<long long>(spans));
    if (decoded != kHits) {
        std::fprintf(stderr, "decoded %lld hits of %d\n", static_cast<long long>(decoded), kHits);
        return 1;
    }
    qint64 sink = 0;
    for (int i = 0; i < pairs; ++i) {
        const bool projectFirst = i % 2 == 0;
        double project = 0;
        if (projectFirst)
            project = seconds([&] { return searchAndHighlight(body); }, sink);
        const double floor = seconds([&] { return decodeOnly(body); }, sink);
        if (!projectFirst)
            project = seconds([&] { return searchAndHighlight(body); }, sink);
        std::printf("sample search-5000 project %.6f\nsample search-5000 decode-only %.6f\n", project, floor);
    }
    return sink > 0 ? 0 : 1;
}
