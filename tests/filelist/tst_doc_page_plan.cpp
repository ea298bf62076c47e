// Where the reader's pages lie and which it renders, keeps and drops, on columns of mixed page
// sizes.

#include <vmodel/doc_page_plan.h>

#include <QTest>

namespace {
const QSizeF kPortrait(600, 840);
const QSizeF kLandscape(800, 600);

// 10 pages 400 wide with a gap of 8: portrait ones 560 high (a step of 568 down the column),
// page 3 landscape (300 high), so page 4 starts at 2012.
DocPagePlan mixedColumn()
{
    DocPagePlan plan;
    plan.setViewWidth(400);
    plan.setGap(8);
    plan.setPageCount(10, kPortrait);
    plan.setPageSizes(3, {kLandscape});
    return plan;
}

int topOf(int page)
{
    return page <= 3 ? page * 568 : 2012 + (page - 4) * 568;
}
}  // namespace

class TestDocPagePlan : public QObject
{
    Q_OBJECT
private slots:
    void layoutFollowsEachPageAndTheZoom();
    void renderOrder_data();
    void renderOrder();
    void farPagesAreDroppedWithSlack();
    void zoomedTileCoversTheVisiblePart();
};

void TestDocPagePlan::layoutFollowsEachPageAndTheZoom()
{
    DocPagePlan plan = mixedColumn();
    QCOMPARE(plan.pageRect(0), QRect(0, 0, 400, 560));
    QCOMPARE(plan.pageRect(3), QRect(0, 1704, 400, 300));
    QCOMPARE(plan.pageRect(4).top(), 2012);
    QCOMPARE(plan.contentSize(), QSize(400, 9 * 560 + 300 + 9 * 8));
    QCOMPARE(plan.pageAt(0), 0);
    QCOMPARE(plan.pageAt(1714), 3);
    QCOMPARE(plan.pageAt(1700), 2);  // in the gap: the page above
    QCOMPARE(plan.pageAt(1 << 20), 9);
    // A size not known yet is the first page's; an unreadable one leaves it so.
    plan.setPageSizes(5, {QSizeF(0, 0)});
    QCOMPARE(plan.fittedSize(5), QSize(400, 560));

    // The zoom scales the whole column, gaps included; the fitted size stays.
    plan.setZoom(2);
    QCOMPARE(plan.pageRect(4), QRect(0, 4024, 800, 1120));
    QCOMPARE(plan.fittedSize(4), QSize(400, 560));
    plan.setZoom(9);
    QCOMPARE(plan.zoom(), DocPagePlan::kMaxZoom);
    plan.setZoom(0.2);
    QCOMPARE(plan.zoom(), DocPagePlan::kMinZoom);
    QVERIFY(!plan.zoomed());
}

void TestDocPagePlan::renderOrder_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<QList<int>>("order");
    // A view 400 x 800: the visible pages top to bottom, then those within one view height,
    // nearest first and below before above.
    QTest::newRow("top of the document") << 0 << QList<int>{0, 1, 2};
    QTest::newRow("middle") << topOf(4) << QList<int>{4, 5, 6, 3, 2};
    QTest::newRow("end") << 5412 - 800 << QList<int>{8, 9, 7};
}

void TestDocPagePlan::renderOrder()
{
    QFETCH(int, top);
    QFETCH(QList<int>, order);
    const DocPagePlan plan = mixedColumn();
    QCOMPARE(plan.pagesToRender(QRect(0, top, 400, 800)), order);
}

void TestDocPagePlan::farPagesAreDroppedWithSlack()
{
    const DocPagePlan plan = mixedColumn();
    const QRect view(0, 0, 400, 800);
    // Rendered within one view height, kept within two: a page just past the render margin is
    // not dropped and rendered again as the view moves a little.
    QVERIFY(!plan.pagesToRender(view).contains(3));
    QVERIFY(plan.keeps(3, view));
    QVERIFY(plan.keeps(4, view));
    QVERIFY(!plan.keeps(5, view));
    QVERIFY(plan.keeps(0, QRect(0, 2150, 400, 800)));
    QVERIFY(!plan.keeps(0, QRect(0, 2170, 400, 800)));
}

void TestDocPagePlan::zoomedTileCoversTheVisiblePart()
{
    DocPagePlan plan = mixedColumn();
    const QRect view(100, 200, 400, 800);
    QVERIFY(plan.tileFor(0, view).isEmpty());  // not zoomed: the fitted rendering is sharp
    plan.setZoom(2);
    // Page 0 is 800 x 1120 now: its visible part with a quarter of the view around it, cut to
    // the page.
    const QRect tile = plan.tileFor(0, view);
    QCOMPARE(tile, QRect(0, 0, 600, 1120));
    QVERIFY(plan.tileCovers(0, view, 2, tile));
    QVERIFY(!plan.tileCovers(0, view, 2.5, tile));                   // another zoom
    QVERIFY(!plan.tileCovers(0, view.translated(300, 0), 2, tile));  // moved past its side
    QVERIFY(plan.tileFor(5, view).isEmpty());                        // out of view
}

QTEST_GUILESS_MAIN(TestDocPagePlan)
#include "tst_doc_page_plan.moc"
