// Pages through folders of the given sizes sorted by name, 100 rows an answer (the first one 102,
// with "." and ".."), the entries' names in an order unlike the one shown. The project takes each
// answer text as the folder page does once the NAS has answered: the HTTP chain's response stage,
// the listing's decode, the folder view model (filters, order, placing) and the page's list model,
// which tells its view of the rows that came in. The floor decodes the same texts the same way,
// keys each name once as it arrives (as the project does), sorts each page by the same order and
// merges it into the sorted entries (binary search, one pass), the least any list sorted by name
// that pages pays. Project and floor alternate, first going first in turn; both must end on the
// same order. Prints per size the whole paging, the median cost of the first ten and the last ten
// pages, the CPU per entry, and for 50,000 entries (the largest size when none is that large)
// "ratio folder-paging-50000 <floor / project>".
//
//   bench_folder_paging [rounds] [size ...]

#include "bench/lib/cpu_time.h"

#include <filelist/internal/page/mixin/file_list_model.h>
#include <core/utils/sort_util.h>
#include <http/http_response.h>
#include <http/interceptor/http_response_interceptor.h>
#include <protocol/http/file_http_client.h>
#include <protocol/http/list_protos.h>
#include <vmodel/file_list_vmodel.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <variant>
#include <vector>

namespace {
constexpr int kPage = 100;
constexpr int kTargetSize = 50000;

QJsonObject row(const QString &name, const QString &type, qint64 size, qint64 offset)
{
    return QJsonObject{{QStringLiteral("path"), QStringLiteral("/相册")},
                       {QStringLiteral("filename"), name},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("offset"), offset},
                       {QStringLiteral("atime"), 1700000000 + offset},
                       {QStringLiteral("mtime"), QString::number(1700000000 + offset % 997)}};
}

QByteArray answer(const QJsonArray &rows)
{
    const QJsonObject nas{{QStringLiteral("errorCode"), QStringLiteral("0")},
                          {QStringLiteral("errorMsg"), QStringLiteral("success")},
                          {QStringLiteral("data"), rows}};
    const QJsonObject http{{QStringLiteral("code"), 200},
                           {QStringLiteral("msg"), QStringLiteral("success")},
                           {QStringLiteral("data"), nas}};
    return QJsonDocument(http).toJson(QJsonDocument::Compact);
}

// The answers to the folder's pages; the names come in an order a NAS lists them in (by creation),
// unlike the order by name.
QList<QByteArray> makeAnswers(int entries)
{
    QList<QByteArray> pages;
    QJsonArray rows;
    rows.append(row(QStringLiteral("."), QStringLiteral("DIR"), 0, 1));
    rows.append(row(QStringLiteral(".."), QStringLiteral("DIR"), 0, 2));
    qint64 offset = 3;
    int limit = kPage + 2;
    for (int i = 0; i < entries; ++i) {
        const qint64 shuffled = (qint64(i) * 7919) % entries;
        const QString name = QStringLiteral("%1照片_%2.jpg")
                                 .arg(i % 3 ? QStringLiteral("IMG") : QStringLiteral("img"))
                                 .arg(shuffled, 6, 10, QLatin1Char('0'));
        rows.append(row(name, QStringLiteral("REG"), 1000 + i % 4096, offset++));
        if (rows.size() == limit) {
            pages << answer(rows);
            rows = QJsonArray();
            limit = kPage;
        }
    }
    pages << answer(rows);
    return pages;
}

// The listing as the HTTP chain's response stage and the listing's decode make it of the text.
FileListResponse decode(const QByteArray &text)
{
    static HttpResponseInterceptor stage;
    RawResponse raw;
    raw.statusCode = 200;
    raw.body = text;
    std::optional<HttpResponse> envelope;
    // The stage never suspends, so the continuation runs before then() returns.
    auto stepped = stage.onResponse(std::move(raw)).then([&envelope](HttpInterceptor::ResponseStep step) {
        if (auto *answered = std::get_if<RawResponse>(&step))
            envelope = answered->envelope;
    });
    return FileListProto::parse(CommonNasResponse::fromHttpResponse(envelope.value_or(HttpResponse::failure())));
}

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0;
    std::vector<double> pageMs;
    QStringList order;
};

Run runProject(const QList<QByteArray> &answers)
{
    Run out;
    FileListVModel vm(QStringLiteral("/相册"), nullptr);
    vm.setSortType(SortType::name);
    FileListModel rows(&vm);
    const double cpu = bench::processCpuSeconds();
    QElapsedTimer whole;
    whole.start();
    for (qsizetype i = 0; i < answers.size(); ++i) {
        QElapsedTimer page;
        page.start();
        vm.takeAnswer(i == 0, decode(answers.at(i)));
        out.pageMs.push_back(double(page.nsecsElapsed()) / 1e6);
    }
    out.seconds = double(whole.nsecsElapsed()) / 1e9;
    out.cpuSeconds = bench::processCpuSeconds() - cpu;
    if (rows.rowCount() != vm.count())
        return {};
    for (const auto &entry : vm.fileItems()) out.order << entry.item.name.value_or(QString());
    return out;
}

// An entry of the floor's list with its name's sort key, made once when it arrives, as the
// project keys each entry once. The list holds pointers, so placing an entry moves one word each.
struct Keyed
{
    NasFile file;
    QString name;
    QByteArray key;
};

// By name, as the folder page orders files: ties fall to the listing's order.
bool floorLess(const std::unique_ptr<Keyed> &a, const std::unique_ptr<Keyed> &b)
{
    const int c = SortUtil::compareNameKeys(a->key, a->name, b->key, b->name);
    return c != 0 ? c < 0 : a->file.compareTo(b->file) < 0;
}

Run runFloor(const QList<QByteArray> &answers)
{
    Run out;
    std::vector<std::unique_ptr<Keyed>> shown;
    qint64 next = 0;
    const double cpu = bench::processCpuSeconds();
    QElapsedTimer whole;
    whole.start();
    for (const QByteArray &text : answers) {
        QElapsedTimer page;
        page.start();
        const NasFileListResponse listing = FileHttpClient::composeFromListing(decode(text));
        std::vector<std::unique_ptr<Keyed>> arrived;
        for (const NasFile &file : listing.data.value_or(QList<NasFile>())) {
            if (!file.isFile.value_or(false))
                continue;
            const QString name = file.name.value_or(QString());
            arrived.push_back(std::make_unique<Keyed>(Keyed{file, name, SortUtil::nameKey(name)}));
            arrived.back()->file.index = next++;
        }
        const auto less = [](const std::unique_ptr<Keyed> &a, const std::unique_ptr<Keyed> &b) {
            return floorLess(a, b);
        };
        std::stable_sort(arrived.begin(), arrived.end(), less);
        // Each page entry's place by binary search, then the entries moved up in one pass from the back.
        std::vector<size_t> at(arrived.size());
        auto from = shown.begin();
        for (size_t i = 0; i < arrived.size(); ++i) {
            from = std::upper_bound(from, shown.end(), arrived[i], less);
            at[i] = size_t(from - shown.begin());
        }
        size_t end = shown.size();
        shown.resize(shown.size() + arrived.size());
        for (size_t i = arrived.size(); i-- > 0;) {
            std::move_backward(shown.begin() + qsizetype(at[i]), shown.begin() + qsizetype(end),
                               shown.begin() + qsizetype(end + i + 1));
            shown[at[i] + i] = std::move(arrived[i]);
            end = at[i];
        }
        out.pageMs.push_back(double(page.nsecsElapsed()) / 1e6);
    }
    out.seconds = double(whole.nsecsElapsed()) / 1e9;
    out.cpuSeconds = bench::processCpuSeconds() - cpu;
    for (const auto &entry : shown) out.order << entry->name;
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median cost of ten pages from `from` (after the first answer, which starts the folder).
double pagesMs(const std::vector<double> &pages, size_t from)
{
    const size_t begin = std::min(from, pages.size());
    const size_t end = std::min(begin + 10, pages.size());
    return median(std::vector<double>(pages.begin() + qsizetype(begin), pages.begin() + qsizetype(end)));
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i) sizes << std::max(kPage, atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000, 100000};
    // The ratio's size: 50,000 entries, else the largest asked for.
    int target = sizes.contains(kTargetSize) ? kTargetSize : *std::max_element(sizes.begin(), sizes.end());

    // Warm-up, untimed: one-time set-ups (the name order's tables, settings) count for neither side.
    {
        const QList<QByteArray> warm = makeAnswers(1000);
        runProject(warm);
        runFloor(warm);
    }
    std::printf("%-10s%8s%14s%14s%14s%14s%14s%14s%12s%12s\n", "entries", "pages", "project ms", "floor ms",
                "first page", "last page", "floor first", "floor last", "cpu us/ent", "floor us/e");
    for (const int size : std::as_const(sizes)) {
        const QList<QByteArray> answers = makeAnswers(size);
        std::vector<double> project, floor, first, last, floorFirst, floorLast, cpu, floorCpu;
        for (int round = 0; round < rounds; ++round) {
            Run p, f;
            if (round % 2 == 0) {
                p = runProject(answers);
                f = runFloor(answers);
            } else {
                f = runFloor(answers);
                p = runProject(answers);
            }
            if (p.order.size() != size || p.order != f.order) {
                std::fprintf(stderr, "%d entries: the project's order (%lld entries) differs from the floor's\n", size,
                             static_cast<long long>(p.order.size()));
                return 1;
            }
            project.push_back(p.seconds * 1e3);
            floor.push_back(f.seconds * 1e3);
            first.push_back(pagesMs(p.pageMs, 1));
            last.push_back(pagesMs(p.pageMs, p.pageMs.size() >= 10 ? p.pageMs.size() - 10 : 0));
            floorFirst.push_back(pagesMs(f.pageMs, 1));
            floorLast.push_back(pagesMs(f.pageMs, f.pageMs.size() >= 10 ? f.pageMs.size() - 10 : 0));
            cpu.push_back(p.cpuSeconds * 1e6 / size);
            floorCpu.push_back(f.cpuSeconds * 1e6 / size);
        }
        std::printf("%-10d%8lld%14.2f%14.2f%14.3f%14.3f%14.3f%14.3f%12.2f%12.2f\n", size,
                    static_cast<long long>(answers.size()), median(project), median(floor), median(first), median(last),
                    median(floorFirst), median(floorLast), median(cpu), median(floorCpu));
        if (size == target) {
            std::printf("folder-paging-%d: last page %.3f ms / first page %.3f ms = %.2f (goal <= 1.5)\n", kTargetSize,
                        median(last), median(first), median(last) / std::max(1e-6, median(first)));
            std::printf("ratio folder-paging-%d %.3f\n", kTargetSize, median(floor) / std::max(1e-6, median(project)));
        }
        std::fflush(stdout);
    }
    return 0;
}
