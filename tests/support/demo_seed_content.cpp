#include "tests/support/demo_seed_content.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

namespace {

// A sky and hills in colours of the name's, so the timeline and the thumbnails show a picture.
QByteArray drawnPhoto(const QString &name)
{
    QImage image(640, 480, QImage::Format_RGB32);
    const int hue = int(qHash(name) % 360);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 140, 200));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 120, 120));
    painter.drawEllipse(QPointF(image.width() * 0.3, image.height() * 1.1), image.width() * 0.6, image.height() * 0.5);
    painter.setBrush(QColor::fromHsv((hue + 200) % 360, 140, 90));
    painter.drawEllipse(QPointF(image.width() * 0.8, image.height() * 1.15), image.width() * 0.5,
                        image.height() * 0.45);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// Three A4 pages: a heading and lines of the title's, and a coloured box each. Text needs the font
// database, which only a GUI application has; without one the pages carry the shapes alone.
QByteArray pdfPages(const QString &title)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(96);
        QPainter p(&writer);
        if (!p.isActive())
            return {};
        const bool text = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                writer.newPage();
            p.fillRect(QRect(40, 100, 700, 4), QColor(0x10, 0x9D, 0xFF));
            p.fillRect(QRect(480, 820, 240, 160), QColor::fromHsv((page * 70) % 360, 120, 230));
            if (!text)
                continue;
            QFont heading;
            heading.setPixelSize(28);
            heading.setBold(true);
            p.setFont(heading);
            p.setPen(QColor(0x22, 0x22, 0x22));
            p.drawText(QRect(40, 40, 700, 50), title + QStringLiteral(" · 第 %1 页").arg(page + 1));
            QFont body;
            body.setPixelSize(18);
            p.setFont(body);
            static const QStringList subjects{QStringLiteral("语文"), QStringLiteral("数学"), QStringLiteral("英语"),
                                              QStringLiteral("科学"), QStringLiteral("美术"), QStringLiteral("体育")};
            for (int line = 0; line < 20; ++line) {
                const int a = 3 + (line * 7 + page * 5) % 40;
                const int b = 2 + (line * 11 + page * 3) % 30;
                const QString row = title.contains(QStringLiteral("课程"))
                                        ? QStringLiteral("星期%1  第 %2 节  %3")
                                              .arg(QStringLiteral("一二三四五").at((line / 4) % 5))
                                              .arg(line % 4 + 1)
                                              .arg(subjects.at((line * 5 + page) % subjects.size()))
                                        : QStringLiteral("%1.  %2 + %3 = ______").arg(line + 1).arg(a).arg(b);
                p.drawText(QRect(40, 130 + line * 32, 700, 28), row);
            }
        }
    }
    return bytes;
}

// A GStreamer pipeline's output file, read back; empty when the tool is missing or fails.
QByteArray gstOutput(const QStringList &pipeline)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    QTemporaryDir dir;
    if (tool.isEmpty() || !dir.isValid())
        return {};
    const QString out = dir.filePath(QStringLiteral("out"));
    QStringList arguments{QStringLiteral("-q")};
    for (const QString &part : pipeline) arguments << QString(part).replace(QStringLiteral("@OUT@"), out);
    QProcess gst;
    gst.start(tool, arguments);
    if (!gst.waitForFinished(60000) || gst.exitStatus() != QProcess::NormalExit || gst.exitCode() != 0) {
        gst.kill();
        gst.waitForFinished();
        return {};
    }
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two seconds of a bouncing ball over a tone, in an MP4 (VP9 video, Opus sound). The muxer wants the
// chroma format the encoder does not state.
QByteArray shortVideo()
{
    return gstOutput(QString::fromLatin1(
                         "videotestsrc num-buffers=60 pattern=ball ! "
                         "video/x-raw,width=480,height=270,framerate=30/1,format=I420 ! vp9enc deadline=1 cpu-used=8 ! "
                         "capssetter caps=video/x-vp9,chroma-format=(string)4:2:0,bit-depth-luma=(uint)8,"
                         "bit-depth-chroma=(uint)8 ! mp4mux name=mux ! filesink location=@OUT@ "
                         "audiotestsrc num-buffers=94 samplesperbuffer=1024 freq=523 ! "
                         "audio/x-raw,rate=48000,channels=1 ! audioconvert ! opusenc ! mux.")
                         .split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// Three seconds of a tone, as MP3 of a constant bit rate, whose length players tell from its size.
QByteArray shortTune()
{
    return gstOutput(
        QString::fromLatin1(
            "audiotestsrc num-buffers=130 samplesperbuffer=1024 freq=440 ! "
            "audio/x-raw,rate=44100,channels=1 ! audioconvert ! lamemp3enc target=bitrate cbr=true bitrate=64 ! "
            "filesink location=@OUT@")
            .split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

QByteArray text(const QString &name)
{
    if (name.contains(QStringLiteral("预算")))
        return QStringLiteral("项目    预算（元）\n房租    36000\n水电    4800\n学费    12000\n旅行    8000\n")
            .toUtf8();
    return (QFileInfo(name).completeBaseName() + QStringLiteral("\n\n这是演示用的文件，内容在本机生成。\n")).toUtf8();
}

}  // namespace

QByteArray demoSeedContent(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("jpg"))
        return drawnPhoto(name);
    if (suffix == QLatin1String("pdf"))
        return pdfPages(QFileInfo(name).completeBaseName());
    if (suffix != QLatin1String("mp4") && suffix != QLatin1String("mp3"))
        return text(name);
    // The tool takes a good part of a second: once per kind and process.
    static QMutex mutex;
    static QHash<QString, QByteArray> made;
    QMutexLocker lock(&mutex);
    if (!made.contains(suffix))
        made.insert(suffix, suffix == QLatin1String("mp4") ? shortVideo() : shortTune());
    return made.value(suffix);
}

}  // namespace testsupport
