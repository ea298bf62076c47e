// Decodes listing answers totalling 20,000 rows into NAS entries along the facade's decoding path
// (HTTP envelope, NAS envelope, raw rows, entries) and compares the time with parsing the same
// texts with QJsonDocument alone, the floor any decoding pays.
//
//   bench_nas_decode [rows per page, default 100] [rounds, default 7]

#include "module/filelist/http/file_http_client.h"

#include "common/http/http_response.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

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

qint64 decodeEntries(const QList<QByteArray> &pages)
{
    qint64 entries = 0;
    for (const QByteArray &page : pages) {
        const HttpResponse http = HttpResponse::fromJson(QJsonDocument::fromJson(page).toVariant().toMap());
        const NasFileListResponse files =
            FileHttpClient::composeFromListing(FileListProto::parse(CommonNasResponse::fromHttpResponse(http)));
        entries += files.data ? files.data->size() : 0;
    }
    return entries;
}

template <typename F>
double bestMs(int rounds, F f, qint64 &sink)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        sink += f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rowsPerPage = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    const QList<QByteArray> pages = makePages(rowsPerPage);
    qint64 bytes = 0;
    for (const QByteArray &p : pages) bytes += p.size();

    qint64 sink = 0;
    const qint64 entries = decodeEntries(pages);  // warm-up, and a check that nothing is lost
    const double floorMs = bestMs(
        rounds, [&] { return parseOnly(pages); }, sink);
    const double decodeMs = bestMs(
        rounds, [&] { return decodeEntries(pages); }, sink);

    std::printf("pages %lld, rows %d (%lld entries, folders included; '.' and '..' none), %.1f KiB of JSON\n",
                static_cast<long long>(pages.size()), kTotalRows, static_cast<long long>(entries), bytes / 1024.0);
    std::printf("QJsonDocument::fromJson alone : %8.2f ms\n", floorMs);
    std::printf("decode into NasFile entries   : %8.2f ms\n", decodeMs);
    std::printf("ratio decode / floor          : %8.2f\n", decodeMs / floorMs);
    return entries == kTotalRows && sink > 0 ? 0 : 1;
}
