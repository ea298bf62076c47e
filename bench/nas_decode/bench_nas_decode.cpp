// Decodes listing answers totalling 20,000 rows into NAS entries along the facade's decoding path
// (the response stage of the HTTP chain, NAS envelope, raw rows, entries) and compares the time with parsing the same
// texts with QJsonDocument alone, the floor any decoding pays. Rounds of the two alternate; each
// prints a sample line for bench/lib/report.py (pair nas-decode-<rows per page>) with its CPU time
// per row.
//
//   bench_nas_decode [rows per page, default 100] [pairs, default 7]

#include "bench/lib/cpu_time.h"

#include <protocol/http/file_http_client.h>

#include <http/http_response.h>
#include <http/interceptor/http_response_interceptor.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <variant>

namespace {
constexpr int kTotalRows = 20000;

QList<QByteArray> makePages(int rowsPerPage)
{
    QList<QByteArray> pages;
    int row = 0;
    while (row < kTotalRows) {
        QJsonArray rows;
        for (int i = 0; i < rowsPerPage && row < kTotalRows; ++i, ++row) {
            rows.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("/照片/2024")},
                                    {QStringLiteral("filename"), QStringLiteral("IMG_%1.jpg").arg(row)},
                                    {QStringLiteral("type"), row % 10 ? QStringLiteral("REG") : QStringLiteral("DIR")},
                                    {QStringLiteral("size"), qint64(row) * 1024 + 17},
                                    {QStringLiteral("offset"), row + 1},
                                    {QStringLiteral("atime"), 1700000000 + row},
                                    {QStringLiteral("mtime"), QString::number(1700000000 + row)}});
        }
        const QJsonObject nas{{QStringLiteral("errorCode"), QStringLiteral("0")},
                              {QStringLiteral("errorMsg"), QStringLiteral("success")},
                              {QStringLiteral("data"), rows}};
        const QJsonObject http{{QStringLiteral("code"), 200},
                               {QStringLiteral("msg"), QStringLiteral("success")},
                               {QStringLiteral("data"), nas}};
        pages << QJsonDocument(http).toJson(QJsonDocument::Compact);
    }
    return pages;
}

qint64 parseOnly(const QList<QByteArray> &pages)
{
    qint64 objects = 0;
    for (const QByteArray &page : pages) objects += QJsonDocument::fromJson(page).object().size();
    return objects;
}

// The envelope the HTTP chain's response stage makes of a 200 answer carrying the page.
HttpResponse envelopeOf(const QByteArray &page)
{
    static HttpResponseInterceptor stage;
    RawResponse raw;
    raw.statusCode = 200;
    raw.body = page;
    std::optional<HttpResponse> envelope;
    // The stage never suspends, so the continuation runs before then() returns.
    auto stepped = stage.onResponse(std::move(raw)).then([&envelope](HttpInterceptor::ResponseStep step) {
        if (auto *answer = std::get_if<RawResponse>(&step))
            envelope = answer->envelope;
    });
    return envelope.value_or(HttpResponse::failure());
}

qint64 decodeEntries(const QList<QByteArray> &pages)
{
    qint64 entries = 0;
    for (const QByteArray &page : pages) {
        const HttpResponse http = envelopeOf(page);
        const NasFileListResponse files =
            FileHttpClient::composeFromListing(FileListProto::parse(CommonNasResponse::fromHttpResponse(http)));
        entries += files.data ? files.data->size() : 0;
    }
    return entries;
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
    const int rowsPerPage = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int pairs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    const QList<QByteArray> pages = makePages(rowsPerPage);
    qint64 bytes = 0;
    for (const QByteArray &p : pages) bytes += p.size();

    // Warm-up, and the check that every row comes out as an entry.
    const qint64 entries = decodeEntries(pages);
    std::printf("pages of %d rows: %lld pages, %d rows, %.1f KiB of JSON, %lld entries decoded\n", rowsPerPage,
                static_cast<long long>(pages.size()), kTotalRows, bytes / 1024.0, static_cast<long long>(entries));
    if (entries != kTotalRows) {
        std::fprintf(stderr, "decoded %lld entries of %d rows\n", static_cast<long long>(entries), kTotalRows);
        return 1;
    }
    qint64 sink = 0;
    const QByteArray pair = "nas-decode-" + QByteArray::number(rowsPerPage);
    for (int i = 0; i < pairs; ++i) {
        const bool projectFirst = i % 2 == 0;
        Timing project, floor;
        if (projectFirst)
            project = seconds([&] { return decodeEntries(pages); }, sink);
        floor = seconds([&] { return parseOnly(pages); }, sink);
        if (!projectFirst)
            project = seconds([&] { return decodeEntries(pages); }, sink);
        std::printf("sample %s project %.6f cpu_us_per_row=%.3f\nsample %s fromJson-only %.6f cpu_us_per_row=%.3f\n",
                    pair.constData(), project.wall, project.cpu * 1e6 / kTotalRows, pair.constData(), floor.wall,
                    floor.cpu * 1e6 / kTotalRows);
    }
    return sink > 0 ? 0 : 1;
}
