// A download tab of 10,000 in-progress rows, shown offscreen at 375 x 812, while 20 rows (ten on
// screen, ten far below) report progress ten times a second for 10 s (200 updates a second). The
// peer is a plain QListView over a 10,000-row model at the same size receiving the same updates as
// dataChanged of the row. A 2 ms probe timer on the UI thread measures the longest stall (largest
// gap between its firings); the UI thread's CPU time is read from the thread clock. Rounds
// alternate which side goes first. After each run every ticking row must show its last progress
// and the list must still hold its 10,000 rows (the check). Prints both sides' numbers and one
// "ratio" line per measure (plain view's median / the tab's median).

#include <transport/internal/download_list_page.h>
#include <transport/internal/transfer_list_model.h>
#include <transport/internal/transfer_list_view.h>

#include <kit/screen_util.h>
#include <widget/module_window.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
constexpr int kRows = 10000;
constexpr int kTicking = 20;
int kRunMs = 10000;  // the second argument sets it
constexpr int kTickMs = 100;
constexpr int kProbeMs = 2;

class Row : public QObject
{
public:
    explicit Row(int i, QObject *parent)
        : QObject(parent), name(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')))
    {
    }
    QString name;
    qint64 received = 0;
    static constexpr qint64 kSize = 40 * 1000 * 1000;
};

// Ten thousand rows in the in-progress section; a tick is one item report, as the data source sends.
class BenchBinding : public DownloadListBinding
{
public:
    explicit BenchBinding(QObject *parent) : DownloadListBinding(parent)
    {
        for (int i = 0; i < kRows; ++i) rows.push_back(new Row(i, this));
    }
    std::vector<Row *> rows;

    void tick(Row *row, qint64 bytes)
    {
        row->received = bytes;
        emit itemChanged(row);
    }

    int rowCount(int section) const override { return section == 0 ? kRows : 0; }
    QObject *item(int, int row) const override { return rows[size_t(row)]; }
    TransferRowData header(int section) const override
    {
        TransferRowData d;
        if (section == 0) {
            d.title = QStringLiteral("正在下载(%1)").arg(kRows);
            d.buttonTitle = QStringLiteral("全部暂停");
        }
        return d;
    }
    bool hasFooter(int section) const override { return section == 0; }
    TransferRowData rowData(QObject *item, int, bool selectMode) const override
    {
        auto *row = static_cast<Row *>(item);
        TransferRowData d;
        d.name = row->name;
        d.icon = QStringLiteral("assets/images/types/ic_image.png");
        d.selectMode = selectMode;
        d.progress = double(row->received) / Row::kSize;
        d.progressText =
            QStringLiteral("%1/%2M").arg(double(row->received) / 1e6, 0, 'f', 1).arg(Row::kSize / 1e6, 0, 'f', 1);
        d.showSpeed = row->received > 0;
        d.speedText = QStringLiteral("2.5M/S");
        d.trailing = TransferRowData::Trailing::stopButton;
        return d;
    }
    bool hasData() const override { return true; }
    bool hasDownloadingStatusFile() const override { return true; }
    void initialize() override {}
    void setAllDataSelected(bool) override {}
    void setSelectCallback(SelectCallback) override {}
    QString displayName(QObject *item) const override { return static_cast<Row *>(item)->name; }
    bool isSelected(QObject *) const override { return false; }
    void setSelected(QObject *, bool) override {}
    bool isInDownload(QObject *) const override { return true; }
    bool isFinished(QObject *) const override { return false; }
    QCoro::Task<QString> getLocalFilePath(QObject *) override { co_return QString(); }
    void startAll() override {}
    void stopAll() override {}
    void retryAll() override {}
    QCoro::Task<> deleteAllSelected() override { co_return; }
    void startDownload(QObject *) override {}
    void stopDownload(QObject *) override {}
};

// The peer's rows: a name and a progress text, changed the way the tab's rows are.
class PlainModel : public QAbstractListModel
{
public:
    PlainModel()
    {
        for (int i = 0; i < kRows; ++i) {
            names.push_back(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            received.push_back(0);
        }
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : kRows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const qint64 r = received[size_t(index.row())];
        return QStringLiteral("%1  %2/%3M")
            .arg(names[size_t(index.row())])
            .arg(double(r) / 1e6, 0, 'f', 1)
            .arg(Row::kSize / 1e6, 0, 'f', 1);
    }
    void tick(int row, qint64 bytes)
    {
        received[size_t(row)] = bytes;
        emit dataChanged(index(row), index(row), {Qt::DisplayRole});
    }
    std::vector<QString> names;
    std::vector<qint64> received;
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Result
{
    double stallMs = 0;
    double cpuMs = 0;
    bool ok = true;
};

// Runs the UI loop for one measured run while tick(round) is called ten times a second.
template <typename Tick>
Result measure(Tick tick, int *round)
{
    // Let the first layout and paint settle before measuring.
    {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Result result;
    QElapsedTimer clock;
    qint64 lastProbe = 0;
    double worstGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worstGap = std::max(worstGap, (now - lastProbe) / 1e6);
        lastProbe = now;
    });
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++*round;
        tick(*round);
    });
    const double cpu0 = threadCpuMs();
    clock.start();
    probe.start();
    ticker.start();
    QEventLoop loop;
    QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
    loop.exec();
    ticker.stop();
    probe.stop();
    result.cpuMs = threadCpuMs() - cpu0;
    result.stallMs = std::max(0.0, worstGap - kProbeMs);
    return result;
}

qint64 bytesAt(int round, size_t i)
{
    return qint64(round) * 37000 + qint64(i) * 1000;
}

std::vector<int> tickingRows()
{
    std::vector<int> rows;
    for (int i = 0; i < kTicking / 2; ++i) rows.push_back(i);
    for (int i = 0; i < kTicking / 2; ++i) rows.push_back(500 + i * 900);
    return rows;
}

Result runPlain()
{
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    PlainModel model;
    auto *view = new QListView(&window);
    view->setUniformItemSizes(true);
    view->setModel(&model);
    layout->addWidget(view);
    window.show();
    const std::vector<int> ticking = tickingRows();
    int round = 0;
    Result result = measure(
        [&](int r) {
            for (size_t i = 0; i < ticking.size(); ++i) model.tick(ticking[i], bytesAt(r, i));
        },
        &round);
    result.ok = model.rowCount() == kRows && round > 0;
    for (size_t i = 0; i < ticking.size(); ++i)
        result.ok = result.ok && model.received[size_t(ticking[i])] == bytesAt(round, i);
    return result;
}

Result runTab()
{
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    const ModuleWindow::Scope windowScope(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    BenchBinding *binding = nullptr;
    DownloadListBinding::setFactory([&binding](DownloadListTarget, QObject *parent) {
        binding = new BenchBinding(parent);
        return binding;
    });
    // No session: the page lists what the bench's binding holds.
    auto *page = new DownloadListPage(
        nullptr, DownloadListTarget::storage, [](int, bool) {}, &window);
    layout->addWidget(page);
    window.show();

    std::vector<Row *> ticking;
    for (int row : tickingRows()) ticking.push_back(binding->rows[size_t(row)]);
    int round = 0;
    Result result = measure(
        [&](int r) {
            for (size_t i = 0; i < ticking.size(); ++i) binding->tick(ticking[i], bytesAt(r, i));
        },
        &round);
    // Repaints may be held for a frame: let the last one through before checking what is shown.
    {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    TransferListModel *model = page->listModel();
    result.ok = model->rowCount() == kRows + 2 && round > 0;
    for (size_t i = 0; i < ticking.size(); ++i) {
        const TransferRowData d = model->rowData(model->rowOf(ticking[i]));
        result.ok = result.ok && qAbs(d.progress - double(bytesAt(round, i)) / Row::kSize) < 1e-12;
    }
    DownloadListBinding::setFactory({});
    return result;
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    kRunMs = argc > 2 ? std::max(500, atoi(argv[2])) : kRunMs;
    std::vector<double> stall[2], cpu[2];  // [0] plain view, [1] the tab
    for (int r = 0; r < rounds; ++r) {
        for (int variant = 0; variant < 2; ++variant) {
            // Alternate which side goes first, so warm-up favours neither.
            const bool tab = (variant + r) % 2 == 0;
            const Result res = tab ? runTab() : runPlain();
            if (!res.ok) {
                std::fprintf(stderr, "check failed: the %s does not show what was reported\n",
                             tab ? "tab" : "plain view");
                return 1;
            }
            stall[tab].push_back(res.stallMs);
            cpu[tab].push_back(res.cpuMs);
            std::printf("round %d %-12s longest stall %7.2f ms  UI-thread CPU %8.1f ms\n", r + 1,
                        tab ? "tab" : "plain view", res.stallMs, res.cpuMs);
            std::fflush(stdout);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Plain view over the tab: 1.0 means the tab costs what a bare list view does. A stall below one
    // probe interval counts as one interval, so the ratio stays finite.
    const double stallPlain = std::max(median(stall[0]), double(kProbeMs));
    const double stallTab = std::max(median(stall[1]), double(kProbeMs));
    std::printf("ratio transfer_list_stall %.3f\n", stallPlain / stallTab);
    std::printf("ratio transfer_list_cpu %.3f\n", median(cpu[0]) / std::max(median(cpu[1]), 1e-3));
    return 0;
}
