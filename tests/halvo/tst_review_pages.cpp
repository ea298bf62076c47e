#include <QTest>
class TestReviewPages : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestReviewPages)
#include "tst_review_pages.moc"
