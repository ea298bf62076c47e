// Audio and document pages in the states worth looking at, with media made here: WAV tones
// written by hand and a PDF drawn with QPdfWriter.

#include "tests/gallery/player_reader_scenes.h"
#include "tests/photo/photo_fixture.h"

#include <login/repository/area_lbs_manager.h>
#include <main/internal/route/app_pages.h>
#include <protocol/entity/nas_file_list.h>
#include <viewer/internal/player/audio_play_page.h>
#include <viewer/internal/player/local_audio_play_page.h>
#include <viewer/internal/reader/doc_pdf_view.h>
#include <viewer/internal/reader/doc_preview_page.h>
#include <viewer/internal/reader/doc_reader_view.h>
#include <vmodel/audio_play_vmodel.h>
#include <widget/global.h>
#include <widget/loading/custom_loading.h>

#include <kit/navigator.h>
#include <platform/connectivity.h>

#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {
// Builds a mono 16-bit tone in memory. For 6000 ms that is 48,000 samples, 96,000 data bytes and a
// file of 96,044 bytes. The sample count is worked out in int, so the length must stay under about
// 268,000 ms.
QByteArray sceneWav(int milliseconds)
{
    const int rate = 8000;
    const int samples = rate * milliseconds / 1000;
    QByteArray out("RIFF");
    // WAV numbers are little-endian whatever the host is, so each value is converted before its
    // bytes are added. The explicit length matters because the bytes may contain zeros.
    auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // The size that follows RIFF leaves out the first eight bytes of the file. The 36 is the rest
    // of the header: 4 for WAVE, 24 for the format chunk and 8 for the head of the data chunk.
    u32(36 + samples * 2);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // These two follow from the format: 8000 samples of two bytes make 16,000 bytes a second, and
    // one mono sample takes two bytes. Change them together with the rate or the sample width.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.append("data");
    u32(samples * 2);
    // The leading 2 * M_PI makes the whole product a double, so neither the multiplication nor the
    // division by the rate is done in integers. The sample is cast to signed first and then to
    // unsigned, which keeps the bits of negative values.
    for (int i = 0; i < samples; ++i) u16(quint16(qint16(4000 * std::sin(2 * M_PI * 330 * i / rate))));
    return out;
}

// Two A4 pages of body text at the size letters are printed (about 11 points), as a family's
// documents are: at a phone's width they fit the page, and zoom makes them easy to read.
QByteArray scenePdf(const QString &path)
{
    {
        // The inner block destroys the painter and then the writer, so the PDF is finished on disk
        // before it is read back below.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 96 dots per inch an A4 sheet is about 794 by 1123 units, and the positions below
        // count on that. A body size of 15 pixels comes to 11.25 points. It is set before the
        // painter starts on the writer.
        writer.setResolution(96);
        QPainter p(&writer);
        const QRect page = p.viewport();
        const QStringList lines{QStringLiteral("一月：水电燃气 620 元，买菜 1,840 元。"),
                                QStringLiteral("二月：春节红包 3,000 元，旅行 4,200 元。"),
                                QStringLiteral("三月：孩子兴趣班 1,500 元。"),
                                QStringLiteral("四月：换新冰箱 3,999 元。"),
                                QStringLiteral("五月：家庭聚餐 860 元，体检 1,200 元。"),
                                QStringLiteral("六月：暑期游泳课 980 元。")};
        for (int sheet = 0; sheet < 2; ++sheet) {
            // The writer already starts on its first page, so a new one is asked for only before
            // the second sheet; otherwise the document would open with a blank page.
            if (sheet > 0)
                writer.newPage();
            // The painter keeps its font between sheets, so on the second sheet this starts from
            // the body font. Title and body therefore each set both size and weight.
            QFont title = p.font();
            title.setPixelSize(28);
            title.setBold(true);
            p.setFont(title);
            p.setPen(QColor(0x22, 0x22, 0x22));
            p.drawText(QRect(40, 40, page.width() - 80, 44), Qt::AlignLeft,
                       QStringLiteral("2024 年度家庭账本 · 第 %1 页").arg(sheet + 1));
            p.fillRect(QRect(40, 96, page.width() - 80, 3), QColor(0x10, 0x9D, 0xFF));
            QFont body = p.font();
            body.setPixelSize(15);
            body.setBold(false);
            p.setFont(body);
            // Baselines run from 136 to 734, which leaves room for the bars. The six lines repeat
            // four times, and the second sheet starts one line later, with February, so the two
            // pages differ.
            for (int i = 0; i < 24; ++i) p.drawText(QPointF(40, 136 + i * 26), lines.at((i + sheet) % lines.size()));
            // The bars stand on a common base at 1000. The first is 50 high and starts at 950, the
            // last is 175 high and starts at 825.
            const int top = 800;
            for (int i = 0; i < 6; ++i)
                p.fillRect(QRect(60 + i * 100, top + 200 - (i + 2) * 25, 60, (i + 2) * 25),
                           QColor::fromHsv(200 + i * 20, 160, 230));
        }
    }
    QFile f(path);
    // If the file cannot be opened the result is an empty array, not an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only describes a file as a listing would; it creates nothing. Scenes that need the content write
// it themselves and pass the matching size. The fixed time keeps the entry the same on every run.
NasFile sceneEntry(const QString &folder, const QString &name, qint64 size)
{
    NasFile f;
    f.path = folder;
    f.name = name;
    f.isFile = true;
    f.size = size;
    f.mtime = 1714528800;
    return f;
}

// The world for the audio and document scenes: a fixture, a navigator with the app's routes, and
// an empty page at the bottom of the stack.
struct ReaderWorld
{
    PhotoFixture fx;
    kit::Navigator *navigator = nullptr;

    explicit ReaderWorld(QWidget *window)
    {
        // A default config replaces whatever an earlier scene left in the shared manager, such as
        // a feature list.
        AreaLbsManager::instance().config = AreaConfig{};
        AreaLbsManager::instance().areaNo = QStringLiteral("310000");
        navigator = new kit::Navigator(window);
        navigator->setGeometry(window->rect());
        navigator->setRoutes(AppPages::routes());
        Global::navigatorKey().attach(navigator);
        navigator->push(new QWidget, QStringLiteral("/start"));
        navigator->show();
    }
    ~ReaderWorld() { CustomLoading::dismiss(); }

    // Writes into the fixture's documents folder, replacing a file of the same name. The file is
    // closed on return, so a page opened afterwards reads the full content. The path is returned
    // even if the file could not be written.
    QString localFile(const QString &name, const QByteArray &content) const
    {
        const QString path = fx.docs.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
        return path;
    }
};

// Holds the world of the current scene after its function returns. endReader clears it, so that
// the next world is not built while this one still exists.
std::unique_ptr<ReaderWorld> g_reader;

void endReader()
{
    g_reader.reset();
}

// The NAS document page with the document shown, once its visible pages are rendered.
DocPreviewPage *openOnlinePdf(QWidget *window)
{
    g_reader = std::make_unique<ReaderWorld>(window);
    // The PDF is drawn to a scratch file first, and its bytes are then stored under the NAS path.
    // The entry given to the page takes its size from the same bytes.
    const QByteArray pdf = scenePdf(g_reader->fx.docs.filePath(QStringLiteral("source.pdf")));
    g_reader->fx.write(QStringLiteral("/文档/家庭账本 2024.pdf"), pdf);
    g_reader->navigator->pushNamed(
        QStringLiteral("/preview/doc/online"),
        QVariant::fromValue(sceneEntry(QStringLiteral("/文档"), QStringLiteral("家庭账本 2024.pdf"), pdf.size())));
    auto *page = qobject_cast<DocPreviewPage *>(g_reader->navigator->currentWidget());
    if (!page)
        return nullptr;
    (void)QTest::qWaitFor(
        [page] {
            // The view is fetched anew on each poll because it can still be null. A load that ends
            // without a PDF view never meets the condition, so the wait then runs its full 20
            // seconds and the page is returned all the same.
            DocPdfView *view = page->reader()->pdfView();
            return page->reader()->state() != DocReaderState::loading && page->reader()->isVisible() && view &&
                   view->isIdle();
        },
        20000);
    return page;
}

// Ends on any state other than loading, so a failed document does not hold it up. A null reader is
// accepted and skips the wait.
void waitReader(DocReaderView *reader)
{
    if (reader)
        (void)QTest::qWaitFor([reader] { return reader->state() != DocReaderState::loading; }, 20000);
}
}  // namespace

QList<Scene> playerReaderScenes()
{
    QList<Scene> list;
    list.append({QStringLiteral("audio_play_online"),
                 [](QWidget *window) {
                     g_reader = std::make_unique<ReaderWorld>(window);
                     // One tone serves both tracks, so both list entries carry the same size.
                     const QByteArray a = sceneWav(6000);
                     g_reader->fx.write(QStringLiteral("/我的 资料/音乐/周末早晨的钢琴练习曲 第一首.wav"), a);
                     g_reader->fx.write(QStringLiteral("/我的 资料/音乐/提示音.wav"), a);
                     NasFileList list;
                     list.files = {
                         sceneEntry(QStringLiteral("/我的 资料/音乐"),
                                    QStringLiteral("周末早晨的钢琴练习曲 第一首.wav"), a.size()),
                         sceneEntry(QStringLiteral("/我的 资料/音乐"), QStringLiteral("提示音.wav"), a.size())};
                     // The whole list travels as the route's argument, so both files have to be in
                     // place before the page opens.
                     g_reader->navigator->pushNamed(QStringLiteral("/play/audio/online"), QVariant::fromValue(list));
                     auto *page = qobject_cast<AudioPlayPage *>(g_reader->navigator->currentWidget());
                     // Playback has to be under way before the scene is shown. A position that is
                     // not known yet counts as 0 and keeps the wait going.
                     if (page)
                         (void)QTest::qWaitFor([page] { return page->model()->pos().value_or(0) > 1200; }, 20000);
                 },
                 200, false, endReader});
    list.append({QStringLiteral("audio_play_local"),
                 [](QWidget *window) {
                     g_reader = std::make_unique<ReaderWorld>(window);
                     // 65 seconds takes the duration past one minute. The file comes to 1,040,044
                     // bytes.
                     const QString path = g_reader->localFile(QStringLiteral("会议录音.wav"), sceneWav(65000));
                     g_reader->navigator->pushNamed(
                         QStringLiteral("/play/audio/local"),
                         QVariantMap{{QStringLiteral("filename"), QStringLiteral("会议录音.wav")},
                                     {QStringLiteral("filePath"), path}});
                     auto *page = qobject_cast<LocalAudioPlayPage *>(g_reader->navigator->currentWidget());
                     if (page)
                         (void)QTest::qWaitFor([page] { return page->player()->position().value_or(0) > 900; }, 20000);
                 },
                 200, false, endReader});
    // The document's download held open: the page's loading indicator over the body.
    list.append({QStringLiteral("doc_preview_online_loading"),
                 [](QWidget *window) {
                     g_reader = std::make_unique<ReaderWorld>(window);
                     // The stall must come before the page opens, or the download could finish
                     // first. Nothing is waited for here, because the loading state itself is what
                     // the scene shows.
                     g_reader->fx.stall();
                     const QByteArray pdf = scenePdf(g_reader->fx.docs.filePath(QStringLiteral("source.pdf")));
                     g_reader->fx.write(QStringLiteral("/文档/家庭账本 2024.pdf"), pdf);
                     g_reader->navigator->pushNamed(
                         QStringLiteral("/preview/doc/online"),
                         QVariant::fromValue(
                             sceneEntry(QStringLiteral("/文档"), QStringLiteral("家庭账本 2024.pdf"), pdf.size())));
                 },
                 300, false, endReader});
    list.append({QStringLiteral("doc_preview_online_pdf"), [](QWidget *window) { openOnlinePdf(window); }, 300, false,
                 endReader});
    // Zoomed onto the text: the visible part rendered again at the zoomed scale.
    list.append({QStringLiteral("doc_preview_online_pdf_zoomed"),
                 [](QWidget *window) {
                     DocPreviewPage *page = openOnlinePdf(window);
                     // Both the page and its view can be missing, and either case ends the scene
                     // early with whatever is on screen.
                     DocPdfView *view = page ? page->reader()->pdfView() : nullptr;
                     if (!view)
                         return;
                     // The first rendering was already waited for in openOnlinePdf, so the wait
                     // below is for the work that the zoom starts. Dividing by 4.0 keeps the
                     // fraction of the height.
                     view->setZoom(2.5, QPointF(0, view->viewport()->height() / 4.0));
                     (void)QTest::qWaitFor([view] { return view->isIdle(); }, 20000);
                 },
                 300, false, endReader});
    list.append(
        {QStringLiteral("doc_preview_online_offline"),
         [](QWidget *window) {
             g_reader = std::make_unique<ReaderWorld>(window);
             // The network is switched off after the world is built and before the page opens, so
             // the page starts offline. No file is written for this entry; the 1000 is only the
             // size it claims.
             platform::Connectivity::instance().setScripted(platform::NetworkType::none);
             g_reader->navigator->pushNamed(
                 QStringLiteral("/preview/doc/online"),
                 QVariant::fromValue(sceneEntry(QStringLiteral("/文档"), QStringLiteral("项目计划.pdf"), 1000)));
         },
         300, false, endReader});
    list.append({QStringLiteral("doc_preview_local_text"),
                 [](QWidget *window) {
                     g_reader = std::make_unique<ReaderWorld>(window);
                     const QString path = g_reader->localFile(
                         QStringLiteral("读我.txt"),
                         QStringLiteral("这是演示用的家庭存储。\n文件都在本机生成。\n\n周末：整理照片，备份手机。\n"
                                        "Shopping: milk, bread, apples.\n")
                             .toUtf8());
                     g_reader->navigator->pushNamed(
                         QStringLiteral("/preview/doc/local"),
                         QVariantMap{{QStringLiteral("filename"), QStringLiteral("读我.txt")},
                                     {QStringLiteral("filePath"), path}});
                     // The reader is looked up among the descendants of the route's widget. If
                     // there is none, waitReader gets null and returns at once.
                     waitReader(g_reader->navigator->currentWidget()->findChild<DocReaderView *>());
                 },
                 300, false, endReader});
    list.append({QStringLiteral("doc_preview_local_unsupported"),
                 [](QWidget *window) {
                     g_reader = std::make_unique<ReaderWorld>(window);
                     // The content is just two bytes, so the file exists but holds no real
                     // document. The scene does not wait for a reader.
                     const QString path = g_reader->localFile(QStringLiteral("合同扫描件.docx"), "PK");
                     g_reader->navigator->pushNamed(
                         QStringLiteral("/preview/doc/local"),
                         QVariantMap{{QStringLiteral("filename"), QStringLiteral("合同扫描件.docx")},
                                     {QStringLiteral("filePath"), path}});
                 },
                 300, false, endReader});
    return list;
}
