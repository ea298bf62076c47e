// The colouring controller against the fake operator: a black-and-white photo of the NAS loaded,
// coloured by the fake colouring service and saved into a folder; the 10-second give-up on a
// clock the test moves; each failure's message; the save name and the formats sent as they are.

#include "../photo/photo_fixture.h"

#include "tests/support/fake_ai_shade_service.h"
#include "tests/support/fake_operator.h"
#include <ai_shade/ai_shade_photo_controller.h>
#include <ai_shade/internal/ai_shade_clock.h>
#include <protocol/http/file_http_client.h>

#include <thumbnail/file_thumbnail_cache.h>

#include <QSignalSpy>

namespace {

using testsupport::FakeAiShadeService;

// A clock the test moves by hand; countdowns whose handle is gone never fire.
class ManualShadeClock : public AIShadeClock
{
public:
    // The caller owns the countdown through the returned handle. The clock keeps only a weak
    // pointer to it, so destroying the handle is how a countdown is cancelled.
    std::unique_ptr<QObject> startOneShot(std::chrono::milliseconds after, std::function<void()> fired) override
    {
        auto handle = std::make_unique<QObject>();
        // The due time is absolute on the hand-moved clock: 10000 ms started at m_now 0 is due at
        // 10000, whatever real time passes.
        m_pending.append({m_now + after.count(), handle.get(), std::move(fired)});
        ++started;
        return handle;
    }

    // Runs the due callbacks synchronously before returning. Anything they queue still needs the
    // event loop, which is why the tests poll afterwards.
    void advance(qint64 ms)
    {
        m_now += ms;
        // The index moves on only when an entry stays, because takeAt shifts the following entries
        // down into the same slot.
        for (int i = 0; i < m_pending.size();) {
            if (m_pending[i].due <= m_now) {
                // The entry is taken out by value before its callback runs, so a callback that
                // starts another countdown can append to m_pending without disturbing this one.
                const Pending due = m_pending.takeAt(i);
                if (due.handle)
                    due.fired();
            } else {
                ++i;
            }
        }
    }

    // Counts countdowns ever started and never goes down on firing or cancelling, so a test can
    // tell whether an attempt started its own.
    int started = 0;

private:
    struct Pending
    {
        qint64 due;
        // Becomes null by itself when the caller destroys the handle.
        QPointer<QObject> handle;
        std::function<void()> fired;
    };
    qint64 m_now = 0;
    QList<Pending> m_pending;
};

// An old photo: grey levels only.
QByteArray greyJpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // A horizontal ramp plus a weaker vertical one, wrapped into 0..255. At 480x360 the
            // bottom right pixel gives 254 + 96 = 350, so 94. Equal channels keep colourfulness()
            // near zero.
            const int g = (x * 255 / size.width() + y * 97 / size.height()) % 256;
            image.setPixel(x, y, qRgb(g, g, g));
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return out;
}

// The mean distance of the picture's pixels from grey.
double colourfulness(const QImage &image)
{
    // Per pixel this takes the largest channel minus the smallest: 0 for any grey, up to 255 for a
    // pure colour. Sampling every seventh row and column keeps it quick; 480x360 gives 69 x 52 =
    // 3588 samples.
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            const QColor c(image.pixel(x, y));
            sum += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            ++n;
        }
    }
    // A null or empty image yields no samples and counts as grey instead of dividing by zero.
    return n ? sum / n : 0;
}

// Member order matters: the service is built on fx.op, and the clock is declared before the
// controller so that it outlives the controller that holds its address.
struct ShadeFixture
{
    PhotoFixture fx;
    FakeAiShadeService service{fx.op};
    ManualShadeClock clock;
    AIShadePhotoController controller{nastest::currentLogin()};
    // Folder and name must match the file the constructor writes under the NAS root, or there is
    // nothing to load.
    NasFile photo = photoFile(QStringLiteral("/老照片"), QStringLiteral("祖父 1962.JPG"));

    ShadeFixture()
    {
        fx.op.install([this](testsupport::FakeOperator &o) { o.setNasFolder(fx.nasRoot.path()); });
        fx.write(QStringLiteral("/老照片/祖父 1962.JPG"), greyJpeg(QSize(480, 360)));
        // The save target exists but starts empty, which savingKeepsToItsUser() relies on when it
        // checks that nothing was written.
        QDir().mkpath(fx.local(QStringLiteral("/保存")));
        // Has to happen before the first startAIShade(), so that its countdown runs on the manual
        // clock and not on real time.
        controller.setClock(&clock);
    }

    void load()
    {
        awaitTask(controller.startLoad(photo));
        QTRY_COMPARE(controller.state(), PhotoState::success);
    }

    // The last report, or an empty one while none came (polled before the first arrives).
    ResponseError lastMessage(QSignalSpy &spy) const
    {
        // QTRY_COMPARE evaluates this straight away, possibly before any signal, and last() must
        // not be called on an empty list.
        if (spy.isEmpty())
            return {};
        return spy.last().at(0).value<ResponseError>();
    }
};

}  // namespace

// Each test that needs a controller builds its own ShadeFixture, so no login, clock or service
// scenario carries over from one test to the next.
class TestAIShadePhotoController : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the source is in place before any fixture
    // is built.
    void initTestCase() { FileHttpClient::installSizeMd5Source(); }
    void coloursAndSavesIntoTheFolder();
    void givesUpAfterTenSecondsOnItsClock();
    void closingEndsItsColouring();
    void savingKeepsToItsUser();
    void failures_data();
    void failures();
    void colouredBytesThatAreNoPicture();
    void saveNamesAndFormats_data();
    void saveNamesAndFormats();
};

void TestAIShadePhotoController::coloursAndSavesIntoTheFolder()
{
    ShadeFixture f;
    QSignalSpy messages(&f.controller, &AIShadePhotoController::responseErrorChanged);
    QCOMPARE(f.controller.state(), PhotoState::init);
    QVERIFY(!f.controller.isOriginLoadSuccess());
    f.load();
    QVERIFY(f.controller.isOriginLoadSuccess());
    QVERIFY(!f.controller.isAILoadSuccess());
    QVERIFY(!f.controller.originImage().isNull());
    // The full-size picture came from the network and is kept for the colouring and later visits.
    QVERIFY(f.controller.originCached());
    const QString cached = awaitTask(FileThumbnailCache::getOriginImageFilePath(nastest::currentLogin(), f.photo));
    QVERIFY(QFileInfo(cached).isFile());

    QVERIFY(awaitTask(f.controller.startAIShade()));
    QCOMPARE(f.service.accepted(), 1);
    // The service must receive the photo at its full 480x360, not a reduced preview.
    QCOMPARE(f.service.lastInput().size(), QSize(480, 360));
    QCOMPARE(f.clock.started, 1);
    f.controller.cancelTimer();
    QVERIFY(!f.controller.timerRunning());
    QVERIFY(f.controller.resultBytes());
    QImage coloured;
    QVERIFY(coloured.loadFromData(*f.controller.resultBytes()));
    // The input has equal channels and would score about 0, so a mean above 20 can't come from the
    // original being handed back.
    QVERIFY2(colourfulness(coloured) > 20, "the service's answer is really coloured");

    // A finished colouring only leaves bytes in resultBytes(). Moving to memoryLoad is what gets
    // them decoded into memoryImage(), and that ends later, hence the polling.
    f.controller.updateState(PhotoState::memoryLoad);
    QTRY_COMPARE(f.controller.state(), PhotoState::memorySuccess);
    QVERIFY(f.controller.isAILoadSuccess());
    QVERIFY(!f.controller.memoryImage().isNull());
    QCOMPARE(f.lastMessage(messages).message, std::optional<QString>(QStringLiteral("着色成功")));

    // The proposed name has to be set on the controller first, since the upload call is given only
    // the folder.
    f.controller.setNewFileName(f.controller.createFileName());
    QCOMPARE(*f.controller.newFileName(), QStringLiteral("祖父 1962(1).JPG"));
    const AIShadeSaveResult saved = awaitTask(f.controller.startUploadBytesToRemoteDIR(QStringLiteral("/保存")));
    QVERIFY(saved.saved);
    QFile out(f.fx.local(QStringLiteral("/保存/祖父 1962(1).JPG")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Byte equality shows that the service's answer is stored as received, without being encoded
    // again.
    QCOMPARE(out.readAll(), *f.controller.resultBytes());
    QVERIFY(!QFile::exists(f.fx.local(QStringLiteral("/保存/祖父 1962(1).JPG.crash"))));
}

void TestAIShadePhotoController::givesUpAfterTenSecondsOnItsClock()
{
    ShadeFixture f;
    QSignalSpy messages(&f.controller, &AIShadePhotoController::responseErrorChanged);
    f.load();
    FakeAiShadeService::Scenario silent;
    silent.hang = true;
    f.service.setScenario(silent);

    std::optional<bool> result;
    // The optional separates "still running" (empty) from "ended with false", which the check just
    // before the deadline depends on.
    auto running = f.controller.startAIShade().then([&result](bool ok) { result = ok; });
    QVERIFY(f.fx.op.control().waitForRequests(1, FakeAiShadeService::kPath, 30000));
    // The clock moves only once the service has taken the request, so the give-up hits a colouring
    // that is really in flight.
    QTRY_COMPARE(f.service.accepted(), 1);
    // One millisecond short of the 10000 ms deadline nothing may fire. The events are processed so
    // that a result arriving too early would show up; the next single millisecond reaches the
    // deadline exactly.
    f.clock.advance(9999);
    QCoreApplication::processEvents();
    QVERIFY(!result);
    f.clock.advance(1);
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, false);
    // A cancel by the page reports -4 as well (see failures_data()), so the message text is what
    // tells the two apart.
    QCOMPARE(f.lastMessage(messages).code, std::optional<int>(-4));
    QCOMPARE(f.lastMessage(messages).message.value_or(QString()), QStringLiteral("着色未完成，请重试～"));
    // After a failed colouring the controller is back on the loaded original, ready for another
    // attempt.
    QCOMPARE(f.controller.state(), PhotoState::success);

    // The next attempt has its own timer and token, and this time the service answers.
    f.controller.cancelTimer();
    f.service.setScenario({});
    QVERIFY(awaitTask(f.controller.startAIShade()));
    QCOMPARE(f.clock.started, 2);
    f.clock.advance(20000);
    QCOMPARE(f.lastMessage(messages).code, std::optional<int>(-4));
}

void TestAIShadePhotoController::closingEndsItsColouring()
{
    ShadeFixture f;
    // A controller of its own, not the fixture's, so that it can be destroyed in the middle of a
    // request.
    auto controller = std::make_unique<AIShadePhotoController>(nastest::currentLogin());
    controller->setClock(&f.clock);
    awaitTask(controller->startLoad(f.photo));
    QTRY_COMPARE(controller->state(), PhotoState::success);
    auto gate = std::make_shared<testsupport::AnswerGate>();
    // Installed before the colouring starts, so the answer is held back and cannot arrive before
    // the controller is gone.
    f.fx.op.control().holdAnswers(FakeAiShadeService::kPath, gate);

    std::optional<bool> result;
    auto running = controller->startAIShade().then([&result](bool ok) { result = ok; });
    QVERIFY(f.fx.op.control().waitForRequests(1, FakeAiShadeService::kPath, 30000));
    controller.reset();
    // The server sees the client give up: the colouring ends with its page, not with its answer.
    QTRY_VERIFY(gate->wasAbandoned());
    // Destroying the controller must still complete the pending task with false; a caller waiting
    // on it would otherwise never hear back.
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, false);
}

// A picture coloured for one user is never saved for the next: once that user has logged out and
// the next one has signed in, saving asks for no token, uploads nothing and renames nothing.
void TestAIShadePhotoController::savingKeepsToItsUser()
{
    ShadeFixture f;
    // Bytes and name are set directly, so the save lacks nothing except a matching user, and a
    // refusal can only come from the changed login.
    f.controller.setResultBytes(greyJpeg(QSize(64, 48)));
    f.controller.setNewFileName(QStringLiteral("a.JPG"));
    f.fx.login.restart();
    nastest::signInTo(f.fx.op);
    // Signing in makes traffic of its own, so the request logs are emptied after it. The NAS call
    // log is compared with a snapshot instead.
    f.fx.op.control().clearRequests();
    f.fx.op.transfer().clearRequests();
    const QStringList nasCalls = f.fx.disk.methodLog();

    const AIShadeSaveResult saved = awaitTask(f.controller.startUploadBytesToRemoteDIR(QStringLiteral("/保存")));
    QVERIFY(!saved.saved);
    QVERIFY(f.fx.op.control().requests().isEmpty());
    QVERIFY(f.fx.op.transfer().requests().isEmpty());
    QCOMPARE(f.fx.disk.methodLog(), nasCalls);
    QVERIFY(QDir(f.fx.local(QStringLiteral("/保存"))).isEmpty());
}

// A failCode of 0 means the service does not refuse, and an empty rawData leaves its normal answer
// in place. code and message are what the controller has to report.
void TestAIShadePhotoController::failures_data()
{
    QTest::addColumn<int>("failCode");
    QTest::addColumn<QByteArray>("rawData");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<std::optional<int>>("code");
    QTest::addColumn<QString>("message");
    // The service's own code and text reach the user unchanged, while the malformed answers below
    // all become -1 with one general message.
    QTest::newRow("service refuses") << 500 << QByteArray() << false << std::optional<int>(500)
                                     << QStringLiteral("服务繁忙");
    QTest::newRow("data is a number") << 0 << QByteArray("42") << false << std::optional<int>(-1)
                                      << QStringLiteral("请求失败");
    QTest::newRow("data is a map") << 0 << QByteArray("{\"img\":\"x\"}") << false << std::optional<int>(-1)
                                   << QStringLiteral("请求失败");
    // The inner quotes make this a valid JSON string, so it passes the type check that stops the
    // number and the map, and fails only at the Base64 decoding.
    QTest::newRow("data is no Base64") << 0 << QByteArray("\"%%not base64%%\"") << false << std::optional<int>(-1)
                                       << QStringLiteral("请求失败");
    QTest::newRow("cancelled by the page")
        << 0 << QByteArray() << true << std::optional<int>(-4) << QStringLiteral("请求取消");
}

void TestAIShadePhotoController::failures()
{
    QFETCH(int, failCode);
    QFETCH(QByteArray, rawData);
    QFETCH(bool, cancel);
    QFETCH(std::optional<int>, code);
    QFETCH(QString, message);
    ShadeFixture f;
    QSignalSpy messages(&f.controller, &AIShadePhotoController::responseErrorChanged);
    f.load();
    FakeAiShadeService::Scenario scenario;
    scenario.failCode = failCode;
    scenario.failMessage = QStringLiteral("服务繁忙");
    // In the cancel row the service stays silent, so an answer can't win the race against the
    // cancel.
    scenario.hang = cancel;
    if (!rawData.isEmpty())
        scenario.rawData = rawData;
    f.service.setScenario(scenario);

    std::optional<bool> result;
    auto running = f.controller.startAIShade().then([&result](bool ok) { result = ok; });
    if (cancel) {
        QTRY_COMPARE(f.service.accepted(), 1);
        f.controller.cancelRequestImmediately();
    }
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QCOMPARE(*result, false);
    QCOMPARE(f.lastMessage(messages).code, code);
    QCOMPARE(f.lastMessage(messages).message, std::optional<QString>(message));
    // No bytes may remain after a failure, or a later save could store them.
    QVERIFY(!f.controller.resultBytes());
    QCOMPARE(f.controller.state(), PhotoState::success);
}

void TestAIShadePhotoController::colouredBytesThatAreNoPicture()
{
    ShadeFixture f;
    QSignalSpy messages(&f.controller, &AIShadePhotoController::responseErrorChanged);
    f.load();
    FakeAiShadeService::Scenario scenario;
    // Well-formed JSON holding valid Base64, so startAIShade() succeeds and the fault shows only
    // when memoryLoad tries to decode an image.
    scenario.rawData = QByteArray("\"") + QByteArray("not a picture at all").toBase64() + "\"";
    f.service.setScenario(scenario);
    QVERIFY(awaitTask(f.controller.startAIShade()));
    f.controller.updateState(PhotoState::memoryLoad);
    // This text ends in an ASCII tilde, whereas the timeout message ends in a full-width one; the
    // comparison is exact.
    QTRY_COMPARE(f.lastMessage(messages).message, std::optional<QString>(QStringLiteral("着色未完成，请重试~")));
    QCOMPARE(f.controller.state(), PhotoState::success);
    QVERIFY(!f.controller.isAILoadSuccess());
}

// The "(1)" goes before the last dot: "a.b.png" splits into "a.b" and ".png". With no dot it goes
// at the end, and ".png" has an empty base, giving "(1).png". The suffix keeps its case in the
// name, but the format check ignores case.
void TestAIShadePhotoController::saveNamesAndFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<bool>("sentAsItIs");
    QTest::newRow("upper-case suffix") << "IMG_0001.JPG"
                                       << "IMG_0001(1).JPG" << true;
    QTest::newRow("no suffix") << "scan"
                               << "scan(1)" << false;
    QTest::newRow("two dots") << "a.b.png"
                              << "a.b(1).png" << true;
    QTest::newRow("only a suffix") << ".png"
                                   << "(1).png" << true;
    // The proposed name keeps the HEIC suffix even though the format is not one that is sent as it
    // is.
    QTest::newRow("HEIC is converted") << "X.HEIC"
                                       << "X(1).HEIC" << false;
    QTest::newRow("webp") << "y.WebP"
                          << "y(1).WebP" << true;
}

void TestAIShadePhotoController::saveNamesAndFormats()
{
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    QFETCH(bool, sentAsItIs);
    QCOMPARE(AIShadePhotoController::createFileName(name), proposed);
    QCOMPARE(AIShadePhotoController::isFileSupportAIShade(photoFile(QStringLiteral("/"), name)), sentAsItIs);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here as well.
QTEST_MAIN(TestAIShadePhotoController)
#include "tst_ai_shade_photo_controller.moc"
