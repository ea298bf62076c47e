/*
 * Keeps three in-memory lists of rows behind the DownloadListBinding interface, so a test can play
 * the part of the download data. A test edits them with add(), move(), remove() and tick(), each
 * of which changes the data first and then signals it; a listener reads the new state back through
 * rowCount(), item(), header() and rowData(). By the titles, section 0 is in progress, 1 failed
 * and 2 finished. Selection totals go out through one callback, while start, stop, retry and
 * delete calls are only logged and leave the rows as they are.
 */
#pragma once

#include <transport/internal/download_list_binding.h>

#include <QList>
#include <QObject>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

// A row of a scripted list: a name, its section and its tick.
class ScriptedRow : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedRow(QString name, QObject *parent = nullptr) : QObject(parent), name(std::move(name)) {}
    QString name;
    // A fraction from 0 to 1; rowData() multiplies it by 100 for the text.
    double progress = 0;
    bool running = false;
    bool selected = false;
    QString localPath;
};

/**
 * Download-list sections a test moves by hand: rows added, removed and moved between sections,
 * progress changed, with the binding's signals as the contract asks. Records the actions called.
 */
class ScriptedSections : public DownloadListBinding
{
    Q_OBJECT
public:
    // The rows add() makes are children of this object; the lists hold plain pointers. Editing a
    // list directly sends no signal.
    std::array<QList<ScriptedRow *>, 3> lists;
    QStringList actions;
    SelectCallback selectCallback;
    bool album = false;

    // By default a row goes on top: adding d0, d1, d2 gives d2, d1, d0. at may be at most the
    // section's size.
    ScriptedRow *add(int section, const QString &name, int at = 0)
    {
        auto *row = new ScriptedRow(name, this);
        lists[section].insert(at, row);
        emit structureChanged();
        return row;
    }
    // at counts after the row has been taken out: in a, b, c, moving a to 2 within its section
    // gives b, c, a, and 3 would be out of range.
    void move(ScriptedRow *row, int section, int at = 0)
    {
        for (auto &l : lists) l.removeAll(row);
        lists[section].insert(at, row);
        emit structureChanged();
    }
    // Deletion is deferred, so listeners can still use the pointer while they handle the signal.
    void remove(ScriptedRow *row)
    {
        for (auto &l : lists) l.removeAll(row);
        emit structureChanged();
        row->deleteLater();
    }
    void tick(ScriptedRow *row, double progress)
    {
        row->progress = progress;
        emit itemChanged(row);
    }
    // Two rows in section 0 and one in section 2 give H0, a, b, F0, H2, c. Footers must follow the
    // same rule as hasFooter().
    QStringList flat() const
    {
        QStringList out;
        for (int s = 0; s < 3; ++s) {
            if (!lists[s].isEmpty())
                out << QStringLiteral("H%1").arg(s);
            for (ScriptedRow *r : lists[s]) out << r->name;
            if (s < 2 && !lists[s].isEmpty())
                out << QStringLiteral("F%1").arg(s);
        }
        return out;
    }

    int rowCount(int section) const override { return int(lists[section].size()); }
    QObject *item(int section, int row) const override { return lists[section].at(row); }
    TransferRowData header(int section) const override
    {
        TransferRowData d;
        const int n = rowCount(section);
        if (n == 0)
            return d;
        const QStringList titles = album ? QStringList{"正在保存", "保存失败", "保存成功"}
                                         : QStringList{"正在下载", "下载失败", "下载成功"};
        d.title = titles[section] + QStringLiteral("(%1)").arg(n);
        if (section == 0)
            d.buttonTitle = hasDownloadingStatusFile() ? QStringLiteral("全部暂停") : QStringLiteral("全部下载");
        else if (section == 1)
            d.buttonTitle = QStringLiteral("全部重试");
        return d;
    }
    bool hasFooter(int section) const override { return section < 2 && rowCount(section) > 0; }
    TransferRowData rowData(QObject *item, int section, bool selectMode) const override
    {
        auto *row = static_cast<ScriptedRow *>(item);
        TransferRowData d;
        d.name = row->name;
        d.icon = QStringLiteral("assets/images/types/ic_doc.png");
        d.selected = row->selected;
        d.selectMode = selectMode;
        // Relies on the Look values being numbered in the same order as the sections.
        d.look = TransferRowData::Look(section);
        d.progress = row->progress;
        // The cast cuts off the fraction: 0.999 shows as 99%.
        d.progressText = QStringLiteral("%1%").arg(int(row->progress * 100));
        d.failText = QStringLiteral("下载失败");
        d.leftText = QStringLiteral("2026-12-13 19:00");
        d.rightText = QStringLiteral("1.0MB");
        if (section == 0)
            d.trailing = row->running ? TransferRowData::Trailing::stopButton : TransferRowData::Trailing::startButton;
        else if (section == 1)
            d.trailing = TransferRowData::Trailing::startButton;
        else
            d.trailing = TransferRowData::Trailing::share;
        return d;
    }

    bool hasData() const override { return !lists[0].isEmpty() || !lists[1].isEmpty() || !lists[2].isEmpty(); }
    bool hasDownloadingStatusFile() const override
    {
        for (ScriptedRow *r : lists[0])
            if (r->running)
                return true;
        return false;
    }
    void initialize() override {}
    // The callback gets the count of all rows when ticking and 0 when unticking. No itemChanged is
    // sent for the rows.
    void setAllDataSelected(bool selected) override
    {
        int n = 0;
        for (auto &l : lists)
            for (ScriptedRow *r : l) {
                r->selected = selected;
                ++n;
            }
        if (selectCallback)
            selectCallback(selected ? n : 0, selected);
    }
    void setSelectCallback(SelectCallback callback) override { selectCallback = std::move(callback); }
    QString displayName(QObject *item) const override { return static_cast<ScriptedRow *>(item)->name; }
    bool isSelected(QObject *item) const override { return static_cast<ScriptedRow *>(item)->selected; }
    // Totals are recounted over all three sections: with two of three rows ticked the callback
    // gets 2 and false.
    void setSelected(QObject *item, bool selected) override
    {
        static_cast<ScriptedRow *>(item)->selected = selected;
        emit itemChanged(item);
        int n = 0, total = 0;
        for (auto &l : lists)
            for (ScriptedRow *r : l) {
                n += r->selected;
                ++total;
            }
        if (selectCallback)
            selectCallback(n, n == total);
    }
    bool isInDownload(QObject *item) const override { return static_cast<ScriptedRow *>(item)->running; }
    // Decided by the section alone, whatever the row's progress.
    bool isFinished(QObject *item) const override { return lists[2].contains(static_cast<ScriptedRow *>(item)); }
    QCoro::Task<QString> getLocalFilePath(QObject *item) override
    {
        co_return static_cast<ScriptedRow *>(item)->localPath;
    }
    void startAll() override { actions << QStringLiteral("startAll"); }
    void stopAll() override { actions << QStringLiteral("stopAll"); }
    void retryAll() override { actions << QStringLiteral("retryAll"); }
    QCoro::Task<> deleteAllSelected() override
    {
        actions << QStringLiteral("deleteAllSelected");
        co_return;
    }
    void startDownload(QObject *item) override { actions << QStringLiteral("start ") + displayName(item); }
    void stopDownload(QObject *item) override { actions << QStringLiteral("stop ") + displayName(item); }
};
