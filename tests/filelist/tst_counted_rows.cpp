// The list rows the folder views read on demand, headless: a change reaches the view as the exact
// rows that went, came or changed, and the model stays consistent (QAbstractItemModelTester).

#include <vmodel/counted_rows_model.h>

#include <QAbstractItemModelTester>
#include <QtTest>

namespace {
// Rows over a list of "key=text" entries; without keys a row is its position and shows nothing
// the model can compare.
class Rows : public CountedRowsModel
{
public:
    explicit Rows(bool keyed) : m_keyed(keyed) {}

    // The list is replaced before resizeRows() runs, because rowKey(), rowDigest() and data() all
    // read m_entries: whatever the base class asks from then on is answered from the new entries.
    void set(const QStringList &entries)
    {
        m_entries = entries;
        resizeRows(int(entries.size()));
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // As a view model's, the entries have moved on before the view hears of it.
        const int row = index.isValid() ? sourceRow(index.row()) : -1;
        // An invalid index has become -1 above, and the size check covers a source row past the
        // end of a list that has just become shorter. Roles other than the display text return an
        // empty variant.
        if (row < 0 || row >= m_entries.size() || role != Qt::DisplayRole)
            return {};
        return m_entries.at(row);
    }

protected:
    quint64 rowKey(int row) const override
    {
        // The key is the part before the first '=', so "a=1" and "a=2" are the same row. An
        // unkeyed list takes the base class's key instead.
        return m_keyed ? qHash(m_entries.at(row).section(QLatin1Char('='), 0, 0)) : CountedRowsModel::rowKey(row);
    }
    std::optional<quint64> rowDigest(int row) const override
    {
        // The digest hashes the whole entry: from "c=1" to "c=2" the key stays and the digest
        // differs, which makes it a changed row and not a new one. Without keys there is no digest
        // to compare.
        return m_keyed ? std::optional<quint64>(qHash(m_entries.at(row))) : std::nullopt;
    }

private:
    bool m_keyed;
    QStringList m_entries;
};

// Turns the recorded signals into "first-last" texts, in the order they were emitted.
QStringList ranges(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy) {
        // dataChanged carries two valid indexes, top left and bottom right. rowsRemoved and
        // rowsInserted carry the parent first, which is invalid for a flat list, so their row
        // numbers are the second and third arguments.
        if (args.at(0).canConvert<QModelIndex>() && args.at(0).toModelIndex().isValid())
            out << QStringLiteral("%1-%2").arg(args.at(0).toModelIndex().row()).arg(args.at(1).toModelIndex().row());
        else
            out << QStringLiteral("%1-%2").arg(args.at(1).toInt()).arg(args.at(2).toInt());
    }
    return out;
}

QStringList split(const char *entries)
{
    // Skipping empty parts makes "" an empty list and not a list with one empty entry; the case
    // "all go" needs that.
    return QString::fromLatin1(entries).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
}  // namespace

class TestCountedRows : public QObject
{
    Q_OBJECT
private slots:
    void changesReachTheViewAsExactRanges_data();
    void changesReachTheViewAsExactRanges();
};

void TestCountedRows::changesReachTheViewAsExactRanges_data()
{
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("changed");
    const QStringList none;
    const auto row = [](const char *range) { return QStringList{QString::fromLatin1(range)}; };
    QTest::newRow("one row changes") << true << "a=1 b=1 c=1 d=1 e=1"
                                     << "a=1 b=1 c=2 d=1 e=1" << none << none << row("2-2");
    // Row 1 stays as it was between the two, so they are reported as two ranges and not as 0-2.
    QTest::newRow("the first and the last") << true << "a=1 b=1 c=1"
                                            << "a=2 b=1 c=2" << none << none << QStringList{"0-0", "2-2"};
    QTest::newRow("neighbours as one range") << true << "a=1 b=1 c=1 d=1"
                                             << "a=1 b=2 c=2 d=1" << none << none << row("1-2");
    QTest::newRow("nothing changes") << true << "a=1 b=1"
                                     << "a=1 b=1" << none << none << none;
    QTest::newRow("a page arrives at the end") << true << "a=1 b=1"
                                               << "a=1 b=1 c=1 d=1" << none << row("2-3") << none;
    QTest::newRow("one goes from the middle") << true << "a=1 b=1 c=1 d=1"
                                              << "a=1 b=1 d=1" << row("2-2") << none << none;
    QTest::newRow("one comes into the middle") << true << "a=1 b=1 d=1"
                                               << "a=1 b=1 c=1 d=1" << none << row("2-2") << none;
    // The changed range counts rows after the removal: b leaves row 1, c moves up into it, and its
    // new digest is reported there.
    QTest::newRow("one goes, the next changes") << true << "a=1 b=1 c=1 d=1"
                                                << "a=1 c=2 d=1" << row("1-1") << none << row("1-1");
    // A move is a removal and an insertion: without b the list is a, c, d, so b comes back as row
    // 3.
    QTest::newRow("one moves down") << true << "a=1 b=1 c=1 d=1"
                                    << "a=1 c=1 d=1 b=1" << row("1-1") << row("3-3") << none;
    QTest::newRow("all go") << true << "a=1 b=1"
                            << "" << row("0-1") << none << none;
    // No key survives, so nothing counts as changed even though the number of rows is the same.
    QTest::newRow("all new") << true << "a=1 b=1"
                             << "c=1 d=1" << row("0-1") << row("0-1") << none;
    QTest::newRow("the same key twice, one goes") << true << "a=1 a=1 b=1"
                                                  << "a=1 b=1" << row("1-1") << none << none;
    // Rows that say neither key nor look are their positions and are all shown again.
    QTest::newRow("unkeyed: growth at the end") << false << "a=1 b=1"
                                                << "a=1 b=1 c=1" << none << row("2-2") << row("0-1");
    // Only the count can tell what went: from three rows to one, positions 1 and 2 go, and row 0
    // is shown again although its entry is now another one.
    QTest::newRow("unkeyed: shrinking at the end") << false << "a=1 b=1 c=1"
                                                   << "b=1" << row("1-2") << none << row("0-0");
}

void TestCountedRows::changesReachTheViewAsExactRanges()
{
    QFETCH(bool, keyed);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, changed);
    Rows rows(keyed);
    // Attached while the model is still empty, so the first filling is checked as well as the
    // change under test.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rows.set(split(before.toLatin1().constData()));

    // The spies start after the first filling, so its insertions are not counted.
    QSignalSpy removes(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    const QStringList next = split(after.toLatin1().constData());
    rows.set(next);
    QCOMPARE(ranges(removes), removed);
    QCOMPARE(ranges(inserts), inserted);
    QCOMPARE(ranges(changes), changed);
    // The rows the view now has are the new ones, in order.
    QCOMPARE(rows.rowCount(), next.size());
    // Reads through index and data(), so the mapping by sourceRow() must again lead each row to
    // its own entry once the change is done.
    for (int r = 0; r < next.size(); ++r) QCOMPARE(rows.index(r).data().toString(), next.at(r));
}

QTEST_GUILESS_MAIN(TestCountedRows)
#include "tst_counted_rows.moc"
