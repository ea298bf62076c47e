// The audio and document pages in a phone-sized window through the module's route table: real
// PDFs made with QPdfWriter, WAVs written by hand, the fake operator for NAS files and real clicks.

#include "nas_fixture.h"
#include "tests/route/route_fixture.h"

#include <core/utils/toast_notice.h>
#include <protocol/entity/nas_file_list.h>
#include <transfer_ui/share/share_file_util.h>
#include <viewer/internal/player/audio_disc_pager.h>
#include <viewer/internal/player/audio_play_page.h>
#include <viewer/internal/player/local_audio_play_page.h>
#include <viewer/internal/reader/doc_pdf_view.h>
#include <viewer/internal/reader/doc_preview_page.h>
#include <viewer/internal/reader/doc_reader_view.h>
#include <viewer/internal/reader/local_doc_preview_page.h>
#include <vmodel/audio_play_vmodel.h>
#include <vmodel/doc_preview_vmodel.h>
#include <widget/internal/loading/custom_loading_indicator.h>
#include <widget/page/common_empty_widget.h>

#include <platform/connectivity.h>
#include <platform/share_sheet.h>

#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <cmath>

namespace {
// One A6 page: a black square in the top-left quarter on white paper.
QByteArray makePdf(const QString &path)
{
    {
        // The inner block matters: at its end the painter and then the writer are destroyed, which
        // completes the PDF on disk. Reading the file back before that would give a truncated
        // document.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A6));
        // At 72 dpi one painter unit equals one point, the unit PDF itself uses.
        writer.setResolution(72);
        QPainter painter(&writer);
        const QRect page = painter.viewport();
        // Covers 10% to about 43% of the painted width and height. checkFirstPage samples inside
        // this span, so the two must be changed together.
        painter.fillRect(QRect(page.width() / 10, page.height() / 10, page.width() / 3, page.height() / 3), Qt::black);
        painter.drawText(QPointF(page.width() / 10, page.height() * 0.8), QStringLiteral("page one"));
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a complete mono, 16-bit PCM file in memory: a 44-byte header followed by a 440 Hz sine.
// For 2500 ms that is 20000 samples, 40000 data bytes and 40044 bytes in total.
QByteArray wavTone(int milliseconds)
{
    const int rate = 8000;
    const int samples = rate * milliseconds / 1000;
    QByteArray out("RIFF");
    auto u32 = [&out](quint32 v) {
        char b[4];
        // RIFF numbers are little-endian whatever the host, so the bytes are converted before they
        // are appended.
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus two bytes per sample.
    u32(36 + samples * 2);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second: 8000 samples of two bytes give 16000. It has to agree with the block size
    // and bit depth written next.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(samples * 2);
    // The peak of 6000 fits well inside 16 bits. Negative samples pass through qint16 first so
    // that their two's-complement pattern survives the cast to unsigned.
    for (int i = 0; i < samples; ++i) u16(quint16(qint16(6000 * std::sin(2 * M_PI * 440 * i / rate))));
    return out;
}

// The path field takes the folder alone and the name is kept apart, so "/音乐/a.wav" is passed as
// "/音乐" and "a.wav".
NasFile nasEntry(const QString &folder, const QString &name, qint64 size)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    f.size = size;
    f.mtime = 1700000000;
    return f;
}

// Takes the string by value on purpose: the coroutine frame then owns its copy, and the task stays
// valid after the caller's string is gone.
QCoro::Task<QString> pathTask(QString path)
{
    co_return path;
}

// Sends a separate press and release at the widget's centre. A null widget fails the test here,
// but QVERIFY returns from this helper alone, so the calling slot carries on.
void tap(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mousePress(widget, Qt::LeftButton, {}, widget->rect().center());
    QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The page's rendering of page 1 has the square dark and the paper white.
void checkFirstPage(DocReaderView *reader)
{
    QVERIFY(reader->pdfView());
    // The reader's page over white, as the screen shows it.
    const QImage ink = reader->pdfView()->pageImage(0);
    // The rendered image may be transparent where nothing was drawn. Painting it over white first
    // keeps the paper sample from reading as black.
    QImage page(ink.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter(&page).drawImage(0, 0, ink);
    QVERIFY(page.width() > 100);
    // 10% plus a sixth of the side is about 27%, near the middle of the black area drawn by
    // makePdf.
    const QColor inSquare =
        page.pixelColor(page.width() / 10 + page.width() / 6, page.height() / 10 + page.height() / 6);
    // At 75% across and 50% down the point lies right of the black area and above the text line,
    // which sits at 80%.
    const QColor paper = page.pixelColor(page.width() * 3 / 4, page.height() / 2);
    // The limits of 40 and 240 leave room for smoothing and colour rounding, which an exact
    // comparison with black and white would not.
    QVERIFY2(inSquare.lightness() < 40, qPrintable(inSquare.name()));
    QVERIFY2(paper.lightness() > 240, qPrintable(paper.name()));
}
}  // namespace

// Opens the audio and document pages by route name, as the app does, and checks what they show.
// Each test gets a new NAS fixture and route fixture from init, while the QObject itself lives
// through the whole run. That is why the toast list is cleared and the signal connection undone
// between tests.
class TestPlayerReaderPages : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void localPdfRendersOnWhite();
    void localTextAndUnsupported();
    void onlineDocumentOfflineThenRetry();
    void onlineDocumentLoadingIsASmallCentredIndicator();
    void localAudioPlaysPausesAndResumes();
    void localAudioBrokenFileShowsError();
    void onlineAudioAdvancesAndStopsAtTheEnd();

private:
    QString writeLocal(const QString &name, const QByteArray &content);

    std::unique_ptr<NasFixture> m_nas;
    std::unique_ptr<RouteFixture> m_routes;
    QStringList m_toasts;
};

QString TestPlayerReaderPages::writeLocal(const QString &name, const QByteArray &content)
{
    // The path comes back even if the file could not be opened. Otherwise the local QFile closes
    // on return, so the content is on disk before a page reads it.
    const QString path = m_nas->docs.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

void TestPlayerReaderPages::init()
{
    m_nas = std::make_unique<NasFixture>();
    // Points transfers at the fake operator, whose address is known once the NAS fixture exists.
    // This has to happen before a page starts a download.
    AuthRepository::instance().setTransferServerUrl(m_nas->op.transfer().baseUrl().toString());
    m_routes = std::make_unique<RouteFixture>();
    // Each test starts on scripted Wi-Fi, so results do not depend on the machine's network. The
    // offline test changes it for itself.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    m_toasts.clear();
    // Collects the toasts of the running test. The list keeps earlier messages, so the checks ask
    // whether it contains a text and not which came last.
    connect(&ToastNotice::instance(), &ToastNotice::requested, this,
            [this](const QString &message, int) { m_toasts << message; });
}

void TestPlayerReaderPages::cleanup()
{
    // The receiver outlives the test, so Qt would not drop the connection by itself, and the next
    // init would add a second one that records each toast twice.
    disconnect(&ToastNotice::instance(), nullptr, this, nullptr);
    // Removes the provider that the audio test installs, so its download record is not offered in
    // a later test.
    ShareFileUtil::setFinishedDownloads({});
    // The pages go first, while the server and files they may still be using exist.
    m_routes.reset();
    m_nas.reset();  // resets the process state
}

void TestPlayerReaderPages::localPdfRendersOnWhite()
{
    const QString path = m_nas->docs.filePath(QStringLiteral("报告.pdf"));
    QVERIFY(!makePdf(path).isEmpty());
    m_routes->navigator->pushNamed(
        QStringLiteral("/preview/doc/local"),
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("报告.pdf")}, {QStringLiteral("filePath"), path}});
    LocalDocPreviewPage *page = nullptr;
    // The assignment inside the condition is repeated on each poll until the current widget is the
    // expected page, so the pointer is set once the check passes. The extra parentheses keep the
    // macro argument in one piece.
    QTRY_VERIFY((page = qobject_cast<LocalDocPreviewPage *>(m_routes->navigator->currentWidget())));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("localFileTitle"))->text(), QStringLiteral("报告.pdf"));
    // Opening runs asynchronously and may be slow on a loaded machine, hence 20 seconds instead of
    // the default five.
    QTRY_COMPARE_WITH_TIMEOUT(page->reader()->state(), DocReaderState::opened, 20000);
    QTRY_VERIFY(page->reader()->isVisible());
    checkFirstPage(page->reader());
}

void TestPlayerReaderPages::localTextAndUnsupported()
{
    const QString text = writeLocal(QStringLiteral("notes.txt"), "第一行\nsecond line\n");
    m_routes->navigator->pushNamed(
        QStringLiteral("/preview/doc/local"),
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("notes.txt")}, {QStringLiteral("filePath"), text}});
    QPlainTextEdit *editor = nullptr;
    QTRY_VERIFY(
        (editor = m_routes->navigator->currentWidget()->findChild<QPlainTextEdit *>(QStringLiteral("docReaderText"))));
    // The Chinese line checks that the file is decoded as UTF-8, and the trailing line break must
    // survive as well.
    QCOMPARE(editor->toPlainText(), QStringLiteral("第一行\nsecond line\n"));
    QVERIFY(editor->isReadOnly());

    // Two bytes are enough, because the page is expected to refuse this kind of file and not to
    // read it.
    const QString docx = writeLocal(QStringLiteral("a.docx"), "PK");
    m_routes->navigator->pushNamed(
        QStringLiteral("/preview/doc/local"),
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("a.docx")}, {QStringLiteral("filePath"), docx}});
    QWidget *empty = nullptr;
    // The current widget is looked up anew on each poll: the text page was not popped, so until
    // the new page takes over the search would still run in the old one.
    QTRY_VERIFY(
        (empty = m_routes->navigator->currentWidget()->findChild<QWidget *>(QStringLiteral("localDocUnsupported"))));
    QTRY_VERIFY(empty->isVisible());
    QCOMPARE(empty->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
             QStringLiteral("暂不支持该类文件的打开～"));

    // A file the reader cannot open keeps the view and says so.
    const QString bad = writeLocal(QStringLiteral("bad.pdf"), "not a pdf at all");
    m_routes->navigator->pushNamed(
        QStringLiteral("/preview/doc/local"),
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("bad.pdf")}, {QStringLiteral("filePath"), bad}});
    QTRY_VERIFY_WITH_TIMEOUT(m_toasts.contains(QStringLiteral("文件打开失败")), 20000);
}

void TestPlayerReaderPages::onlineDocumentOfflineThenRetry()
{
    // This local file serves to produce the bytes. The page works with the copies placed under the
    // remote path in the next two calls.
    const QByteArray pdf = makePdf(m_nas->docs.filePath(QStringLiteral("source.pdf")));
    m_nas->op.putFile(QStringLiteral("/文档/年报.pdf"), pdf);
    m_nas->write(QStringLiteral("/文档/年报.pdf"), pdf);
    // The network has to be gone before the page is pushed, or the first load would succeed and
    // the retry view would not appear.
    platform::Connectivity::instance().setScripted(platform::NetworkType::none);
    m_routes->navigator->pushNamed(
        QStringLiteral("/preview/doc/online"),
        QVariant::fromValue(nasEntry(QStringLiteral("/文档"), QStringLiteral("年报.pdf"), pdf.size())));
    DocPreviewPage *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<DocPreviewPage *>(m_routes->navigator->currentWidget())));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("docPreviewTitle"))->text(), QStringLiteral("年报.pdf"));
    QWidget *offline = nullptr;
    QTRY_VERIFY((offline = page->findChild<QWidget *>(QStringLiteral("docPreviewOffline"))));
    // Finding the view is not enough, since it may exist hidden until the load has failed.
    QTRY_VERIFY(offline->isVisible());
    QCOMPARE(offline->findChild<QLabel *>(QStringLiteral("networkTitle"))->text(),
             QStringLiteral("网络已断开，点击重试"));

    // The connection comes back before the click, so the retry itself has to do the loading. The
    // reader reaching the opened state then shows that the page recovered without being pushed
    // again.
    platform::Connectivity::instance().setScripted(platform::NetworkType::wifi);
    QPushButton *retry = offline->findChild<QPushButton *>(QStringLiteral("networkRetryButton"));
    QVERIFY(retry);
    retry->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->reader()->state(), DocReaderState::opened, 20000);
    QTRY_VERIFY(page->reader()->isVisible());
    checkFirstPage(page->reader());
}

void TestPlayerReaderPages::onlineDocumentLoadingIsASmallCentredIndicator()
{
    const QByteArray pdf = makePdf(m_nas->docs.filePath(QStringLiteral("source.pdf")));
    m_nas->op.putFile(QStringLiteral("/文档/年报.pdf"), pdf);
    m_nas->write(QStringLiteral("/文档/年报.pdf"), pdf);
    // The download never ends: the page stays loading.
    m_nas->op.setOverride(testsupport::FakeOperator::Role::Transfer,
                          [](const testsupport::RecordedRequest &) -> std::optional<testsupport::FakeResponse> {
                              // The same hanging answer is given for each transfer request,
                              // whatever it asks for, so a repeated request cannot end the loading
                              // state either.
                              testsupport::FakeResponse answer;
                              answer.hang = true;
                              return answer;
                          });
    m_routes->navigator->pushNamed(
        QStringLiteral("/preview/doc/online"),
        QVariant::fromValue(nasEntry(QStringLiteral("/文档"), QStringLiteral("年报.pdf"), pdf.size())));
    DocPreviewPage *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<DocPreviewPage *>(m_routes->navigator->currentWidget())));
    QWidget *body = page->findChild<QWidget *>(QStringLiteral("docPreviewLoading"));
    QVERIFY(body);
    QTRY_VERIFY(body->isVisible());
    auto *indicator = page->findChild<CustomLoadingIndicator *>();
    QVERIFY(indicator);
    // Its box is measured next, so the indicator must be on screen and laid out first.
    QTRY_VERIFY(indicator->isVisible());
    // Its own small box in the middle of the body, not a slab over it.
    const QRect box(indicator->mapTo(body, QPoint(0, 0)), indicator->size());
    QVERIFY2(box.width() < body->width() / 2 && box.height() < body->height() / 3,
             qPrintable(QStringLiteral("%1x%2 in %3x%4")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(body->width())
                            .arg(body->height())));
    // One pixel of slack covers integer centres: a 100-pixel-wide rectangle starting at 0 reports
    // its centre at 49.
    QVERIFY(std::abs(box.center().x() - body->rect().center().x()) <= 1);
    QVERIFY(std::abs(box.center().y() - body->rect().center().y()) <= 1);
}

void TestPlayerReaderPages::localAudioPlaysPausesAndResumes()
{
    const QString path = writeLocal(QStringLiteral("铃声.wav"), wavTone(2500));
    m_routes->navigator->pushNamed(QStringLiteral("/play/audio/local"),
                                   QVariantMap{{QStringLiteral("filePath"), path}});
    LocalAudioPlayPage *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<LocalAudioPlayPage *>(m_routes->navigator->currentWidget())));
    QCOMPARE(page->title(), QStringLiteral("铃声.wav"));  // no name given: the path's last segment
    // Playback starts without a tap, so no button is pressed before this point.
    QTRY_COMPARE_WITH_TIMEOUT(page->player()->playState(), PlayState::playing, 20000);
    // The tone lasts 2.5 seconds and the label shows whole seconds with the rest dropped, giving
    // 00:02.
    QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QLabel *>(QStringLiteral("audioTotal"))->text(), QStringLiteral("00:02"),
                              20000);
    QTRY_VERIFY(page->disc()->turning());

    tap(page->findChild<QWidget *>(QStringLiteral("audioPlay")));
    QTRY_COMPARE_WITH_TIMEOUT(page->player()->playState(), PlayState::paused, 20000);
    // Checked without waiting: the disc must already stand still when the state turns to paused.
    QVERIFY(!page->disc()->turning());
    tap(page->findChild<QWidget *>(QStringLiteral("audioPlay")));
    QTRY_COMPARE_WITH_TIMEOUT(page->player()->playState(), PlayState::playing, 20000);
    // Previous and next do nothing on the local page.
    tap(page->findChild<QWidget *>(QStringLiteral("audioNext")));
    QVERIFY(!m_toasts.contains(QStringLiteral("没有更多了")));
}

void TestPlayerReaderPages::localAudioBrokenFileShowsError()
{
    // The name promises an MP3, but 3000 equal bytes hold no audio, so the failure comes from the
    // content and not from a missing file or an unknown extension.
    const QString path = writeLocal(QStringLiteral("坏.mp3"), QByteArray(3000, '\x07'));
    m_routes->navigator->pushNamed(
        QStringLiteral("/play/audio/local"),
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("坏.mp3")}, {QStringLiteral("filePath"), path}});
    QWidget *error = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (error = m_routes->navigator->currentWidget()->findChild<QWidget *>(QStringLiteral("localAudioError"))), 20000);
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("文件打开错误～"));
}

void TestPlayerReaderPages::onlineAudioAdvancesAndStopsAtTheEnd()
{
    // Both tones last under a second, so the test can let them play to their real end.
    const QByteArray a = wavTone(700);
    const QByteArray b = wavTone(900);
    m_nas->op.putFile(QStringLiteral("/音乐/a.wav"), a);
    m_nas->op.putFile(QStringLiteral("/音乐/b.wav"), b);
    NasFileList list;
    // Playback starts at this position in the list, so a.wav comes first and b.wav is the one left
    // to advance to.
    list.index = 0;
    list.files = {nasEntry(QStringLiteral("/音乐"), QStringLiteral("a.wav"), a.size()),
                  nasEntry(QStringLiteral("/音乐"), QStringLiteral("b.wav"), b.size())};
    m_routes->navigator->pushNamed(QStringLiteral("/play/audio/online"), QVariant::fromValue(list));
    AudioPlayPage *page = nullptr;
    QTRY_VERIFY((page = qobject_cast<AudioPlayPage *>(m_routes->navigator->currentWidget())));
    // The pager is not there right after the push, so the test waits for it before using it
    // further down.
    QTRY_VERIFY_WITH_TIMEOUT(page->pager(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(page->model()->playState(), PlayState::playing, 20000);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("audioTitle"))->text(), QStringLiteral("a.wav"));
    // The first file has nothing before it, so the page answers with the toast and does not wrap
    // round to b.wav.
    tap(page->findChild<QWidget *>(QStringLiteral("audioPrev")));
    QTRY_VERIFY(m_toasts.contains(QStringLiteral("没有更多了")));

    // Share hands the finished download of the file on screen to the share sheet.
    const QString downloaded = m_nas->docs.filePath(QStringLiteral("a.wav"));
    // The lambda is stored and called later, so it holds its own copies of the bytes and the path.
    ShareFileUtil::setFinishedDownloads([a, downloaded] {
        FinishedDownload record;
        record.remoteFilePath = QStringLiteral("/音乐/a.wav");
        record.remoteFileName = QStringLiteral("a.wav");
        record.fileSize = a.size();
        // The local path is handed over as a task and not as a string, so the share code has to
        // await it before it can open the sheet.
        record.localFilePath = [downloaded] { return pathTask(downloaded); };
        return QList<FinishedDownload>{record};
    });
    // The share sheet is a process-wide object. Clearing its record makes the count of one below
    // refer to this click.
    platform::ShareSheet::instance().clearRequests();
    qobject_cast<QToolButton *>(page->findChild<QWidget *>(QStringLiteral("audioShare")))->click();
    QTRY_COMPARE(platform::ShareSheet::instance().requests().size(), 1);
    // What is shared is the downloaded copy on this device, not the remote path.
    QCOMPARE(platform::ShareSheet::instance().requests().first().paths, QStringList{downloaded});

    // The first ends: the pager moves on by itself and the second plays to its end, where it stays.
    QTRY_COMPARE_WITH_TIMEOUT(page->model()->index(), 1, 20000);
    // The model's index changes first. Pager and title follow it, so each is polled separately.
    QTRY_COMPARE(page->pager()->index(), 1);
    QTRY_COMPARE(page->findChild<QLabel *>(QStringLiteral("audioTitle"))->text(), QStringLiteral("b.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(page->model()->playState(), PlayState::completed, 20000);
    // The index is still 1 after completion: the end of the list stops playback and does not start
    // a.wav again.
    QCOMPARE(page->model()->index(), 1);
    QTRY_VERIFY(!page->pager()->turning());

    m_routes->navigator->pop();
    // Leaving the page must release the shared play state too. The page may be destroyed a few
    // event-loop turns after the pop, hence the polling.
    QTRY_VERIFY(GlobalPlayState::instance().disposed);
}

QTEST_MAIN(TestPlayerReaderPages)
#include "tst_player_reader_pages.moc"
