/*
 * Sets the auth type to 1 and then checks that the plain overlay, the custom overlay and an
 * embedded widget all use the GIF card. The type has to be set before the first loading call, and
 * each overlay is dismissed before the next indicator is looked at.
 */
#include "widget_fixture.h"

#include <widget/internal/loading/custom_loading_indicator.h>
#include <widget/loading/custom_loading.h>

#include <login/repository/auth_repository.h>

#include <QLabel>
#include <QMovie>

// The assistant-customised entry, in a process of its own: the flag is read once.
class TestLoadingCustomized : public QObject
{
    Q_OBJECT
private slots:
    void everyIndicatorIsTheGifCard();
};

void TestLoadingCustomized::everyIndicatorIsTheGifCard()
{
    AuthRepository::instance().setAuthType(1);
    WindowFixture fx;
    CustomLoading::show(QStringLiteral("不会显示"));
    auto *gif = findNamed<CustomGifLoadingIndicator>(CustomLoading::overlay(), "gifLoadingIndicator");
    QVERIFY(gif);
    QCOMPARE(gif->gif(), QString::fromLatin1(CustomGifLoadingIndicator::kDefaultGif));
    QVERIFY(!findNamed<QLabel>(CustomLoading::overlay(), "loadingText"));
    QMovie *movie = findNamed<QLabel>(gif, "loadingGif")->movie();
    QVERIFY(movie && movie->isValid());
    // A still picture can be a valid movie too, so the frame count is what shows that it moves.
    QVERIFY(movie->frameCount() > 1);
    fx.screenshot(QStringLiteral("loading_overlay_gif"));
    CustomLoading::dismiss();

    CustomLoading::showCustomLoading();
    gif = findNamed<CustomGifLoadingIndicator>(CustomLoading::overlay(), "gifLoadingIndicator");
    QCOMPARE(gif->gif(), QStringLiteral("assets/images/file/ic_custom_loading.gif"));
    QVERIFY(findNamed<QLabel>(gif, "loadingGif")->movie()->isValid());
    CustomLoading::dismiss();

    AuthRepository::instance().setAuthType(0);  // kept from the first read
    std::unique_ptr<QWidget> embedded(CustomLoading::buildLoadingWidget());
    QCOMPARE(embedded->objectName(), QStringLiteral("gifLoadingIndicator"));
}

QTEST_MAIN(TestLoadingCustomized)
#include "tst_loading_customized.moc"
