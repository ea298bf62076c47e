/*
 * Fills folders with generated photos, documents, recordings and videos for the demo. Each seeding
 * function first looks for signs of an earlier run and, if it finds them, returns true without
 * writing files: a marker file beside the root, the oldest photo, or any file in the photo
 * library. Where a marker file is used, it is written last and only if every counted write
 * succeeded, so a failed run is repeated in full by the next call. The drawing and writing helpers
 * do not create folders; their callers must do so first.
 */
#include "demo_nas_seed.h"

#include <QColor>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRadialGradient>
#include <QStandardPaths>
#include <QtMath>

namespace {

QString markerOf(const QString &root)
{
    // The marker lies beside the root, so it is not listed among the root's files: "/data/nas/" is
    // cleaned to "/data/nas" and gives "/data/nas.seeded". Without the cleaning, the trailing
    // slash would put it inside.
    return QDir::cleanPath(root) + QStringLiteral(".seeded");
}

// A landscape: sky gradient, sun, hills and a caption; each seed gives other colours.
QImage drawPhoto(int width, int height, int seed, const QString &caption)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Steps of 47 degrees keep neighbouring seeds apart in colour, wrapping at the full circle:
    // seed 1 gives hue 47, and seed 8 gives 376 % 360 = 16.
    const int hue = (seed * 47) % 360;
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 90, 200));
    // A new QImage has undefined pixels, so this fill of the whole area has to come first.
    p.fillRect(image.rect(), sky);
    // The gradient reaches full transparency exactly at the radius of the ellipse drawn below, so
    // the sun has no hard edge.
    QRadialGradient sun(width * 0.72, height * 0.3, height * 0.18);
    sun.setColorAt(0, QColor(255, 244, 200));
    sun.setColorAt(1, QColor(255, 200, 80, 0));
    p.setBrush(sun);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width * 0.72, height * 0.3), height * 0.18, height * 0.18);
    // Painted back to front: at a height of 1000 the base lines lie at 550, 680 and 810, and each
    // nearer layer covers part of the last in a darker tone, with values 170, 130 and 90.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        hills.moveTo(0, height);
        const double base = height * (0.55 + 0.13 * layer);
        // Gives a ridge about 60 segments whatever the size: a width of 1600 steps by 26. Below a
        // width of 60 the division yields 0, and max keeps the loop advancing.
        for (int x = 0; x <= width; x += std::max(1, width / 60))
            hills.lineTo(x, base - height * 0.08 * std::sin((x / double(width)) * 6.28 * (1 + layer) + seed));
        hills.lineTo(width, height);
        hills.closeSubpath();
        p.fillPath(hills, QColor::fromHsv((hue + 120 + 25 * layer) % 360, 140, 170 - 40 * layer));
    }
    QFont font;
    font.setPixelSize(std::max(12, height / 14));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(image.rect().adjusted(width / 20, 0, 0, -height / 20), Qt::AlignLeft | Qt::AlignBottom, caption);
    return image;
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // write returns -1 on failure, so an empty text, which writes 0 bytes, still counts as
    // success.
    return file.write(text.toUtf8()) >= 0;
}

// A mono 16-bit WAV of a few tones.
bool writeWav(const QString &path, const QList<double> &tones, double secondsPerTone)
{
    const int rate = 22050;
    // The samples are built in memory first, because the header in front of them states their
    // size.
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (double tone : tones) {
        const int samples = int(rate * secondsPerTone);
        for (int i = 0; i < samples; ++i) {
            // Ramps the volume over 20 ms, 441 samples, at both ends of a tone, so tones join
            // without a click: sample 0 is silent and sample 441 is the first at full volume.
            const double fade = std::min(1.0, std::min(i, samples - i) / (rate * 0.02));
            out << qint16(9000 * fade * std::sin(2 * M_PI * tone * i / rate));
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream header(&file);
    header.setByteOrder(QDataStream::LittleEndian);
    header.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 is the rest of the 44-byte header.
    header << quint32(36 + pcm.size());
    header.writeRawData("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, PCM, one channel, the sample rate, 44100 bytes per second,
    // 2 bytes per sample and 16 bits. The order and widths are fixed by the WAV format.
    header << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
           << quint16(16);
    header.writeRawData("data", 4);
    header << quint32(pcm.size());
    // QDataStream writes straight to the file without a buffer of its own, so the samples land
    // directly behind the header.
    return file.write(pcm) == pcm.size();
}

bool writePdf(const QString &path, const QString &title, int pages)
{
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 96 dots per inch an A4 page is about 794 by 1123 units, the scale that the fixed
    // positions below rely on.
    writer.setResolution(96);
    QPainter p(&writer);
    // The painter stays inactive when the file cannot be opened for writing.
    if (!p.isActive())
        return false;
    for (int page = 0; page < pages; ++page) {
        // The writer already stands on its first page, so calling newPage for page 0 would leave a
        // blank one in front.
        if (page > 0)
            writer.newPage();
        QFont heading;
        heading.setPixelSize(28);
        heading.setBold(true);
        p.setFont(heading);
        p.setPen(QColor(0x22, 0x22, 0x22));
        p.drawText(QRect(40, 40, 700, 50), title + QStringLiteral(" · 第 %1 页").arg(page + 1));
        p.fillRect(QRect(40, 100, 700, 4), QColor(0x10, 0x9D, 0xFF));
        QFont body;
        body.setPixelSize(15);
        p.setFont(body);
        // The last line starts at 130 + 23 * 28 = 774 and ends at 798, clear of the coloured block
        // that begins at 820.
        for (int line = 0; line < 24; ++line)
            p.drawText(QRect(40, 130 + line * 28, 700, 24),
                       QStringLiteral("第 %1 行：家庭存储演示文档，内容在本机生成。").arg(line + 1));
        p.fillRect(QRect(480, 820, 240, 160), QColor::fromHsv((page * 70) % 360, 120, 230));
    }
    return p.end();
}

// A short test-pattern video through GStreamer's command-line tool, when it is installed.
void writeVideo(const QString &path, const QString &pattern, int frames)
{
    // Videos are optional: without the tool nothing is written, and seedOnce does not count the
    // outcome, so seeding can still succeed.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (tool.isEmpty())
        return;
    QProcess gst;
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The frame count sets the length: at 30 frames per second, 90 frames last three seconds and
    // 60 last two.
    gst.start(tool,
              {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=%1").arg(frames),
               QStringLiteral("pattern=") + pattern, QStringLiteral("!"),
               QStringLiteral("video/x-raw,width=640,height=360,framerate=30/1"), QStringLiteral("!"),
               QStringLiteral("vp8enc"), QStringLiteral("deadline=1"), QStringLiteral("!"), QStringLiteral("webmmux"),
               QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path});
    // Blocks for up to a minute. After a timeout or a failed run the partial file is removed, so
    // no broken video is left in the listing.
    if (!gst.waitForFinished(60000) || gst.exitCode() != 0) {
        gst.kill();
        QFile::remove(path);
    }
}

bool savePhoto(const QString &path, int width, int height, int seed, const QString &caption, const char *format)
{
    return drawPhoto(width, height, seed, caption).save(path, format, 88);
}

}  // namespace

bool DemoNasSeed::seedOnce(const QString &root)
{
    // An empty root means there is nothing to seed and counts as success. While the marker exists,
    // files deleted since are not restored; removing it makes the next call write them all again.
    if (root.isEmpty() || QFile::exists(markerOf(root)))
        return true;
    QDir dir(root);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    const auto at = [&root](const QString &relative) { return QDir(root).filePath(relative); };
    // Folders come before the files, since neither QFile nor QImage::save creates a missing one.
    for (const char *folder : {"照片", "照片/旅行 2024", "视频", "文档", "我的 资料", "我的 资料/音乐", "千个小文件",
                               "千个小文件/归档 2024"})
        dir.mkpath(QString::fromUtf8(folder));

    // ok &= still runs each write after an earlier one failed, so as many files as possible are
    // made while the failure is remembered.
    bool ok = true;
    // Makes IMG_1001 to IMG_1012 with seeds 11 to 22, so each photo has its own sky colour.
    for (int i = 1; i <= 12; ++i)
        ok &= savePhoto(at(QStringLiteral("照片/IMG_%1.jpg").arg(1000 + i)), 1600, 1200, 10 + i,
                        QStringLiteral("照片 %1").arg(i), "JPG");
    ok &= savePhoto(at(QStringLiteral("照片/大图 4000x3000.jpg")), 4000, 3000, 30, QStringLiteral("大图"), "JPG");
    ok &= savePhoto(at(QStringLiteral("照片/旅行 2024/雪山.png")), 1400, 1000, 31, QStringLiteral("雪山"), "PNG");
    ok &= savePhoto(at(QStringLiteral("照片/旅行 2024/湖边 清晨.jpg")), 1400, 1000, 32, QStringLiteral("湖边"), "JPG");

    writeVideo(at(QStringLiteral("演示视频.webm")), QStringLiteral("ball"), 90);
    writeVideo(at(QStringLiteral("视频/彩条 测试.webm")), QStringLiteral("smpte"), 60);

    ok &= writePdf(at(QStringLiteral("项目计划.pdf")), QStringLiteral("项目计划"), 3);
    ok &= writePdf(at(QStringLiteral("文档/年度报告 2024.pdf")), QStringLiteral("年度报告"), 5);
    ok &= writeText(at(QStringLiteral("读我.txt")), QStringLiteral("这是演示用的家庭存储。\n文件都在本机生成。\n"));
    ok &= writeText(at(QStringLiteral("文档/笔记 1.txt")), QStringLiteral("周末：整理照片，备份手机。\n"));
    ok &= writeText(at(QStringLiteral("文档/shopping list.txt")), QStringLiteral("milk\nbread\napples\n"));
    ok &= writeText(at(QStringLiteral("我的 资料/说明.txt")), QStringLiteral("名字里有空格的文件夹。\n"));
    ok &= writeWav(at(QStringLiteral("会议录音.wav")), {440, 550, 660}, 0.6);
    ok &=
        writeWav(at(QStringLiteral("我的 资料/音乐/钢琴 A 大调.wav")), {440, 494, 554, 587, 659, 740, 831, 880}, 0.35);
    ok &= writeWav(at(QStringLiteral("我的 资料/音乐/提示音.wav")), {880, 1320}, 0.2);
    // Padding to four digits, file_0001.txt to file_1000.txt, makes the order by name match the
    // order by number.
    for (int i = 1; i <= 1000; ++i)
        ok &= writeText(at(QStringLiteral("千个小文件/file_%1.txt").arg(i, 4, 10, QLatin1Char('0'))),
                        QStringLiteral("small file %1\n").arg(i));
    // A folder past the first 1,000 entries of its parent: a search learns its kind by asking about it.
    ok &= writeText(at(QStringLiteral("千个小文件/归档 2024/说明.txt")), QStringLiteral("归档\n"));
    // The root's photos last: newest, so they lead the files of the first screen.
    ok &= savePhoto(at(QStringLiteral("大图 全景.jpg")), 6000, 3000, 4, QStringLiteral("全景"), "JPG");
    ok &= savePhoto(at(QStringLiteral("家庭合影 2024.jpg")), 1600, 1067, 3, QStringLiteral("家庭合影"), "JPG");
    ok &= savePhoto(at(QStringLiteral("山间小路.png")), 1200, 900, 2, QStringLiteral("山间小路"), "PNG");
    ok &= savePhoto(at(QStringLiteral("海边日落.jpg")), 1600, 1200, 1, QStringLiteral("海边日落"), "JPG");
    if (!ok)
        return false;
    // Opening for writing creates an empty file, and its existence is all that is checked. If that
    // fails, the result is false and the next call seeds again.
    QFile marker(markerOf(root));
    return marker.open(QIODevice::WriteOnly);
}

bool DemoNasSeed::seedSmartAlbum(const QString &root)
{
    // A marker of its own lets the album be added to a root that seedOnce has already filled.
    const QString marker = QDir::cleanPath(root) + QStringLiteral(".smart-album-seeded");
    if (root.isEmpty() || QFile::exists(marker))
        return true;
    const QString album = QDir(root).filePath(QStringLiteral("智能相册"));
    bool ok = true;
    // Categories with photos; the NAS lists the others as empty, and the album leaves them out.
    const QList<QPair<QString, int>> categories{{QStringLiteral("人物"), 3},
                                                {QStringLiteral("风景"), 4},
                                                {QStringLiteral("动物"), 2},
                                                {QStringLiteral("美食"), 1}};
    // Runs on through both loops: the 3 + 4 + 2 + 1 = 10 category photos take seeds 60 to 69 and
    // the 18 loose ones 70 to 87, so no two in the album share one.
    int seed = 60;
    for (const auto &category : categories) {
        QDir().mkpath(album + QLatin1Char('/') + category.first);
        for (int i = 1; i <= category.second; ++i)
            ok &= savePhoto(album + QStringLiteral("/%1/%1 %2.jpg").arg(category.first).arg(i), 800, 600, seed++,
                            category.first, "JPG");
    }
    for (int i = 1; i <= 18; ++i)
        ok &= savePhoto(album + QStringLiteral("/IMG_%1.jpg").arg(2000 + i), 1200, 900, seed++,
                        QStringLiteral("相册 %1").arg(i), "JPG");
    if (!ok)
        return false;
    QFile done(marker);
    return done.open(QIODevice::WriteOnly);
}

bool DemoNasSeed::seedOldPhotos(const QString &root)
{
    if (root.isEmpty())
        return true;
    const QString old = QDir(root).filePath(QStringLiteral("老照片/外婆家 1978.jpg"));
    if (QFile::exists(old))
        return true;
    if (!QDir(root).mkpath(QStringLiteral("老照片")))
        return false;
    QImage picture = drawPhoto(1400, 1000, 21, QStringLiteral("外婆家"));
    if (!picture.convertToFormat(QImage::Format_Grayscale8).save(old, "JPG", 85))
        return false;
    QFile file(old);
    // The time is set after saving, because writing would change it again. ReadWrite keeps the
    // content, whereas WriteOnly alone would truncate the photo.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime(QDate(1978, 8, 12), QTime(10, 0)), QFileDevice::FileModificationTime);
    // Earlier days and years for the timeline.
    const QDateTime now = QDateTime::currentDateTime();
    const int daysBack[] = {1, 1, 3, 12, 40, 95, 400};
    bool ok = true;
    for (int i = 0; i < int(std::size(daysBack)); ++i) {
        // The 照片 folder is created by seedOnce and not here, so seedOnce has to run on this root
        // first.
        const QString path = QDir(root).filePath(QStringLiteral("照片/往日 %1.jpg").arg(i + 1));
        ok &= savePhoto(path, 1200, 900, 60 + i, QStringLiteral("往日 %1").arg(i + 1), "JPG");
        QFile photo(path);
        // The extra i hours separate photos of the same day count: photo 1 is dated one day back,
        // photo 2 one day and one hour.
        if (photo.open(QIODevice::ReadWrite))
            photo.setFileTime(now.addDays(-daysBack[i]).addSecs(-i * 3600), QFileDevice::FileModificationTime);
    }
    return ok;
}

bool DemoNasSeed::seedPhotoLibrary(const QString &folder)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    // Any file already in the folder, generated or not, leaves the library as it is; subfolders do
    // not count.
    if (!dir.entryList(QDir::Files).isEmpty())
        return true;
    bool ok = true;
    // Starting a week back keeps all dates in the past: photo 1 is dated one hour after this
    // moment and photo 8 eight hours after it.
    const QDateTime first = QDateTime::currentDateTime().addDays(-7);
    for (int i = 1; i <= 8; ++i) {
        const QString path = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(2000 + i));
        ok &= savePhoto(path, 1600, 1200, 50 + i, QStringLiteral("手机照片 %1").arg(i), "JPG");
        // Taken one after the other, an hour apart.
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(first.addSecs(3600 * i), QFileDevice::FileModificationTime);
    }
    return ok;
}
