// Loads 10,000 rows in pages of 100 into a list and scrolls it from top to bottom offscreen, once
// in the module's refreshable list (pages through its load callback, rows through the model's
// insert signals) and once in a plain QListView over the same kind of model, the floor, set up as
// the module's list is (no frame, no scroll bars, no selection, equal row heights, per-pixel
// scrolling), so both paint the same rows the same way and only the list's own work differs. Each round
// runs both, the side that goes first alternating, and checks they ended on the same rows. Prints
// the median time per page and per scroll step of each over the rounds, then one "ratio" line per
// measure (plain median / list median).

#include <protocol/file_list_const/i_refresh_model.h>
#include <widget/module_window.h>
#include <widget/refresh/common_refresh_widget.h>
#include <widget/refresh/pull_to_refresh_view.h>

#include <kit/screen_util.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {
constexpr int kRows = 10000;
constexpr int kPage = 100;
constexpr int kScrollStep = 120;

class Rows : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_rows.value(index.row())) : QVariant();
    }
    void appendPage()
    {
        const int first = int(m_rows.size());
        beginInsertRows({}, first, first + kPage - 1);
        for (int i = first; i < first + kPage; ++i)
            m_rows << QStringLiteral("文件 %1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        endInsertRows();
    }
    QString last() const { return m_rows.isEmpty() ? QString() : m_rows.last(); }

private:
    QStringList m_rows;
};

// A view model whose every load adds one page at once.
class PagedModel : public IRefreshModel
{
public:
    Rows rows_;
    RefreshState state() const override { return m_state; }
    bool isEmpty() const override { return rows_.rowCount() == 0; }
    int count() const override { return rows_.rowCount(); }
    bool nomore() const override { return rows_.rowCount() >= kRows; }
    QAbstractItemModel *rows() override { return &rows_; }
    QCoro::Task<void> doRefresh(bool refresh, std::function<void()> func, std::optional<int>) override
    {
        if (!refresh || rows_.rowCount() == 0)
            rows_.appendPage();
        m_state = RefreshState::finish;
        if (func)
            func();
        co_return;
    }

private:
    RefreshState m_state = RefreshState::init;
};

struct Times
{
    double pageMs = 0;
    double stepMs = 0;
    // Minor page faults per page while paging: fresh pages cost 30-70 us each on a virtual machine.
    double pageFaults = 0;
    QString last;
};

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void settle(QWidget *view)
{
    view->repaint();
    QCoreApplication::processEvents();
}

double scroll(QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(0);
    settle(area->viewport());
    int steps = 0;
    QElapsedTimer t;
    t.start();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + kScrollStep);
        settle(area->viewport());
        ++steps;
    }
    return double(t.nsecsElapsed()) / 1e6 / std::max(1, steps);
}

Times runList(QWidget *window)
{
    PagedModel model;
    auto *list = new CommonRefreshWidget(&model, nullptr, {}, window);
    window->layout()->addWidget(list);
    list->show();
    // The first page arrives through the first load.
    while (model.count() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle(list);
    const long faults = minorFaults();
    QElapsedTimer t;
    t.start();
    int pages = 0;
    // Each further page as paging brings it: the model loads with the list's rebuild callback, then a frame.
    while (model.count() < kRows) {
        list->pullView()->finishLoad(true, false);
        auto running = model.doRefresh(
            false, [list] { list->updateState(); }, std::nullopt);
        settle(list->listView()->viewport());
        ++pages;
    }
    Times out;
    out.pageMs = double(t.nsecsElapsed()) / 1e6 / pages;
    out.pageFaults = double(minorFaults() - faults) / pages;
    out.stepMs = scroll(list->listView());
    out.last = model.rows_.last();
    delete list;
    return out;
}

Times runPlain(QWidget *window)
{
    Rows rows;
    auto *view = new QListView(window);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setModel(&rows);
    window->layout()->addWidget(view);
    view->show();
    rows.appendPage();
    settle(view);
    const long faults = minorFaults();
    QElapsedTimer t;
    t.start();
    int pages = 0;
    while (rows.rowCount() < kRows) {
        rows.appendPage();
        settle(view->viewport());
        ++pages;
    }
    Times out;
    out.pageMs = double(t.nsecsElapsed()) / 1e6 / pages;
    out.pageFaults = double(minorFaults() - faults) / pages;
    out.stepMs = scroll(view);
    out.last = rows.last();
    delete view;
    return out;
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
    QWidget window;
    window.resize(kit::ScreenUtil::kDesignSize);
    new QVBoxLayout(&window);
    const ModuleWindow::Scope windowScope(&window);
    window.show();

    std::vector<double> listPage, listStep, plainPage, plainStep, listFaults, plainFaults;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first, so warm-up favours neither.
        Times list, plain;
        if (round % 2 == 0) {
            list = runList(&window);
            plain = runPlain(&window);
        } else {
            plain = runPlain(&window);
            list = runList(&window);
        }
        if (list.last != plain.last) {
            std::fprintf(stderr, "rows differ: %s vs %s\n", qPrintable(list.last), qPrintable(plain.last));
            return 1;
        }
        listPage.push_back(list.pageMs);
        listStep.push_back(list.stepMs);
        plainPage.push_back(plain.pageMs);
        plainStep.push_back(plain.stepMs);
        listFaults.push_back(list.pageFaults);
        plainFaults.push_back(plain.pageFaults);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("refresh list: %.3f ms per page, %.3f ms per scroll step, %.1f page faults per page (medians of %d "
                "rounds)\n",
                median(listPage), median(listStep), median(listFaults), rounds);
    std::printf("plain view:   %.3f ms per page, %.3f ms per scroll step, %.1f page faults per page\n", median(plainPage),
                median(plainStep), median(plainFaults));
    std::printf("ratio refresh_list_page %.3f\n", median(plainPage) / median(listPage));
    std::printf("ratio refresh_list_scroll %.3f\n", median(plainStep) / median(listStep));
    return 0;
}
