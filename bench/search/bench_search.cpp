// One search answer of 5,000 hits (Chinese, emoji, mixed case, spaces, "%" and "#") taken the
// search page's way, against QJsonDocument::fromJson of the same answer, the floor any decoder
// pays. Two pairs: search-decode-5000 is the NAS decode alone (HTTP response stage, NAS envelope,
// hits); search-5000 adds the listing (filter, shared-space paths, newest first) and the highlight
// spans of the first screen of rows (the list's delegate highlights a row when it paints it, so
// rows not seen cost nothing). Rounds of project and floor alternate; each prints a sample line for
// bench/lib/report.py.
//
//   bench_search [pairs, default 7]

#include "bench/lib/cpu_time.h"

#include <find_data/file_find_controller.h>
#include <find_data/find_highlight.h>

#include <http/http_response.h>
#include <http/interceptor/http_response_interceptor.h>
#include <protocol/http/list_protos.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <ctime>
#include <variant>

namespace {

constexpr int kHits = 5000;
// Rows of a 812-point screen at the list's row height, with a margin.
constexpr int kScreenRows = 20;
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
    auto stepped = stage.onResponse(std::move(raw)).then([&envelope](HttpInterceptor::ResponseStep step) {
        if (auto *answer = std::get_if<RawResponse>(&step))
            envelope = answer->envelope;
    });
    return envelope.value_or(HttpResponse::failure());
}

FileFindResponse decode(const QByteArray &body)
{
    return FileFindProto::parse(CommonNasResponse::fromHttpResponse(envelopeOf(body)));
}

qint64 parseOnly(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().size();
}

qint64 decodeOnly(const QByteArray &body)
{
    const FileFindResponse r = decode(body);
    return r.data ? r.data->size() : 0;
}

// Decode, list and highlight: what the page needs before it paints its rows.
qint64 searchAndHighlight(const QByteArray &body)
{
    FileFindResponse r = decode(body);
    const QList<FileResult> listed =
        FileFindController::listedHits(std::move(r.data).value_or(QList<FileResult>()), false);
    qint64 spans = listed.size();
    for (const FileResult &hit : listed.mid(0, kScreenRows)) {
        const QString name = hit.filename.value_or(QString());
        spans += buildShaderText(name, findPosMatchKey(name, kKey)).size();
    }
    return spans;
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

template <typename F>
Timing seconds(F f, qint64 &sink)
{
    QElapsedTimer t;
    const double cpu = bench::processCpuSeconds();
    t.start();
    sink += f();
    return {t.nsecsElapsed() / 1e9, bench::processCpuSeconds() - cpu};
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
    const QList<FileResult> listed = FileFindController::listedHits(*decode(body).data, false);
    for (qsizetype i = 1; i < listed.size(); ++i) {
        if (listed.at(i - 1).compareTo(listed.at(i)) >= 0) {
            std::fprintf(stderr, "hits %lld and %lld are out of order\n", static_cast<long long>(i - 1),
                         static_cast<long long>(i));
            return 1;
        }
    }
    if (decoded != kHits || listed.size() != kHits) {
        std::fprintf(stderr, "decoded %lld hits of %d\n", static_cast<long long>(decoded), kHits);
        return 1;
    }
    qint64 sink = 0;
    const auto alternate = [&](const char *pair, auto project) {
        for (int i = 0; i < pairs; ++i) {
            const bool projectFirst = i % 2 == 0;
            Timing ours;
            if (projectFirst)
                ours = seconds(project, sink);
            const Timing floor = seconds([&] { return parseOnly(body); }, sink);
            if (!projectFirst)
                ours = seconds(project, sink);
            std::printf(
                "sample %s project %.6f cpu_us_per_hit=%.3f\nsample %s fromJson-only %.6f cpu_us_per_hit=%.3f\n", pair,
                ours.wall, ours.cpu * 1e6 / kHits, pair, floor.wall, floor.cpu * 1e6 / kHits);
        }
    };
    alternate("search-decode-5000", [&] { return decodeOnly(body); });
    alternate("search-5000", [&] { return searchAndHighlight(body); });
    return sink > 0 ? 0 : 1;
}
