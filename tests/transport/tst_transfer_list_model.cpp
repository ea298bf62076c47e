// The transfer list model over scripted sections: after every change the flat list matches the
// sections, rows that stay keep their persistent indexes, the progress ticks of one frame are one
// dataChanged per ticked row, and nothing ever resets the model. In the tab's list view a tick
// repaints its row and lays no row out again.

#include "tests/transport/scripted_sections.h"
#include <transport/internal/transfer_list_delegate.h>
#include <transport/internal/transfer_list_model.h>
#include <transport/internal/transfer_list_view.h>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

class TestTransferListModel : public QObject
{
    Q_OBJECT
private slots:
    void randomChangesKeepTheListExact();
    void progressTouchesOnlyItsRow();
    void moveToFinishedIsOneRemoveAndOneInsert();
    void changeLaysRowsOutOnlyWhenHeightsMayMove_data();
    void changeLaysRowsOutOnlyWhenHeightsMayMove();
    void tickRepaintsOnlyItsRow();
};

namespace {
QStringList modelNames(const TransferListModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const TransferRowData d = model.rowData(r);
        if (d.kind == TransferRowData::Kind::header)
            out << QStringLiteral("H%1").arg(d.section);
        else if (d.kind == TransferRowData::Kind::footer)
            out << QStringLiteral("F%1").arg(d.section);
        else
            out << d.name;
    }
    return out;
}
// The tab's delegate, counting the heights the view asks for: a layout asks every row.
class CountingDelegate : public TransferListDelegate
{
public:
    using TransferListDelegate::TransferListDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++asked;
        return TransferListDelegate::sizeHint(option, index);
    }
    mutable int asked = 0;
};

// The tab's view, laid out in one pass so a test can run a pending layout to its end.
class LaidOutView : public TransferListView
{
public:
    LaidOutView()
    {
        setLayoutMode(QListView::SinglePass);
        resize(375, 812);
    }
    using QAbstractItemView::executeDelayedItemsLayout;
};

// Paint regions of a widget, as they arrive.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QList<QRegion> regions;
};
}  // namespace

void TestTransferListModel::randomChangesKeepTheListExact()
{
    ScriptedSections sections;
    TransferListModel model(&sections);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QList<ScriptedRow *> rows;
    QHash<ScriptedRow *, QPersistentModelIndex> held;
    auto *gen = QRandomGenerator::global();
    const quint32 seed = gen->generate();
    QRandomGenerator rnd(seed);
    int next = 0;
    for (int step = 0; step < 600; ++step) {
        const int op = rows.isEmpty() ? 0 : int(rnd.bounded(4));
        ScriptedRow *row = rows.isEmpty() ? nullptr : rows[int(rnd.bounded(int(rows.size())))];
        if (op == 0) {
            const int s = int(rnd.bounded(3));
            rows << sections.add(s, QStringLiteral("r%1").arg(next++), int(rnd.bounded(int(sections.lists[s].size()) + 1)));
        } else if (op == 1) {
            const int s = int(rnd.bounded(3));
            int at = int(rnd.bounded(int(sections.lists[s].size()) + 1));
            for (auto &l : sections.lists)
                if (l.contains(row) && &l == &sections.lists[s] && at >= l.size())
                    at = int(l.size()) - 1;
            sections.move(row, s, qMax(0, at));
        } else if (op == 2) {
            rows.removeAll(row);
            held.remove(row);
            sections.remove(row);
        } else {
            sections.tick(row, rnd.generateDouble());
        }
        QCOMPARE(modelNames(model), sections.flat());
        // A persistent index still held points at its own row; only moved rows lose theirs.
        for (auto it = held.begin(); it != held.end();) {
            if (!it.value().isValid()) {
                QVERIFY2(op == 1, qPrintable(QStringLiteral("seed %1 step %2").arg(seed).arg(step)));
                it = held.erase(it);
                continue;
            }
            QCOMPARE(model.itemAt(it.value().row()), it.key());
            ++it;
        }
        if (row && rows.contains(row) && !held.contains(row))
            held.insert(row, model.index(model.rowOf(row)));
    }
    QCOMPARE(resets.count(), 0);
}

void TestTransferListModel::progressTouchesOnlyItsRow()
{
    ScriptedSections sections;
    for (int i = 0; i < 10000; ++i) sections.lists[i % 3].append(new ScriptedRow(QStringLiteral("r%1").arg(i), &sections));
    TransferListModel model(&sections);
    QCOMPARE(model.rowCount(), 10000 + 3 + 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    ScriptedRow *row = sections.lists[2].at(1234);
    ScriptedRow *other = sections.lists[0].at(7);
    // Ticks faster than frames: one repaint per ticked row, showing the last tick.
    for (int i = 0; i < 20; ++i) {
        sections.tick(row, i / 20.0);
        sections.tick(other, i / 40.0);
    }
    QVERIFY(changed.wait());
    QCOMPARE(changed.count(), 2);
    QSet<int> rows;
    for (const auto &args : changed) {
        QCOMPARE(args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row());
        rows.insert(args.at(0).toModelIndex().row());
    }
    QCOMPARE(rows, QSet<int>({model.rowOf(row), model.rowOf(other)}));
    QCOMPARE(model.rowData(model.rowOf(row)).progress, 19 / 20.0);
    // A tick after the frame went out is repainted in the next one.
    sections.tick(row, 1.0);
    QVERIFY(changed.wait());
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), model.rowOf(row));
    QCOMPARE(inserted.count() + removed.count() + layout.count(), 0);
}

void TestTransferListModel::moveToFinishedIsOneRemoveAndOneInsert()
{
    ScriptedSections sections;
    for (int i = 0; i < 1000; ++i) sections.lists[0].append(new ScriptedRow(QStringLiteral("d%1").arg(i), &sections));
    for (int i = 0; i < 1000; ++i) sections.lists[2].append(new ScriptedRow(QStringLiteral("f%1").arg(i), &sections));
    TransferListModel model(&sections);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    ScriptedRow *row = sections.lists[0].at(500);
    sections.move(row, 2, 0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(inserted.count(), 1);
    // Only the one row moved.
    QCOMPARE(removed.first().at(1).toInt(), removed.first().at(2).toInt());
    QCOMPARE(inserted.first().at(1).toInt(), inserted.first().at(2).toInt());
    QCOMPARE(modelNames(model), sections.flat());
}

void TestTransferListModel::changeLaysRowsOutOnlyWhenHeightsMayMove_data()
{
    QTest::addColumn<QList<int>>("roles");
    QTest::addColumn<bool>("laidOut");
    QTest::newRow("a row's look") << QList<int>{TransferListModel::kRowDataRole} << false;
    QTest::newRow("a header's text") << QList<int>{TransferListModel::kRowDataRole, Qt::DisplayRole} << false;
    QTest::newRow("its height") << QList<int>{TransferListModel::kHeightRole} << true;
    QTest::newRow("its size hint") << QList<int>{Qt::SizeHintRole} << true;
    QTest::newRow("anything") << QList<int>{} << true;
}

void TestTransferListModel::changeLaysRowsOutOnlyWhenHeightsMayMove()
{
    QFETCH(QList<int>, roles);
    QFETCH(bool, laidOut);
    ScriptedSections sections;
    for (int i = 0; i < 3000; ++i) sections.lists[0].append(new ScriptedRow(QStringLiteral("r%1").arg(i), &sections));
    TransferListModel model(&sections);
    LaidOutView view;
    auto *delegate = new CountingDelegate(nullptr, &view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.executeDelayedItemsLayout();
    delegate->asked = 0;
    const QModelIndex row = model.index(model.rowOf(sections.lists[0].at(5)));
    emit model.dataChanged(row, row, roles);
    view.executeDelayedItemsLayout();
    // Without a layout only the changed row is measured, for the rect it repaints.
    QCOMPARE(delegate->asked >= model.rowCount(), laidOut);
    if (!laidOut)
        QVERIFY(delegate->asked <= 1);
}

void TestTransferListModel::tickRepaintsOnlyItsRow()
{
    ScriptedSections sections;
    for (int i = 0; i < 3000; ++i) sections.lists[0].append(new ScriptedRow(QStringLiteral("r%1").arg(i), &sections));
    TransferListModel model(&sections);
    LaidOutView view;
    view.setItemDelegate(new TransferListDelegate(nullptr, &view));
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.executeDelayedItemsLayout();
    PaintLog paints(view.viewport());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ScriptedRow *row = sections.lists[0].at(3);
    sections.tick(row, 0.5);
    QVERIFY(changed.wait());
    QTRY_VERIFY(!paints.regions.isEmpty());
    const QRect rowRect = view.visualRect(model.index(model.rowOf(row)));
    // Let anything else the change set off reach the screen before looking at what was painted.
    sections.tick(row, 0.75);
    QVERIFY(changed.wait());
    QTRY_COMPARE(paints.regions.size(), 2);
    for (const QRegion &painted : std::as_const(paints.regions)) QCOMPARE(painted.boundingRect(), rowRect);
}

QTEST_MAIN(TestTransferListModel)
#include "tst_transfer_list_model.moc"
