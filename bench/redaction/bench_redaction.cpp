// Log redaction of texts of 1 MiB (the size of a large answer body) in the shapes that cost the
// most: query members, addresses, quoted values holding escaped quotes, long runs of key words,
// JSON with secrets, and the HTTP log line's path (a whole body cut to 4096 characters, then
// masked). The floor is one pass of a plain regular expression over the same text (the secret
// words, "://" and "%", case-insensitive) that writes its output, every hit replaced by "***": the
// least any redaction that looks at every character and writes a masked copy pays. The log line's
// floor gets the same cut as the product (the same bytes decoded, cut to 4096 characters) and both
// sides run it a number of times per sample, so a sample is long enough to time. Rounds of the two
// alternate; each prints a sample line for bench/lib/report.py (pair redaction-<shape>), and the
// masked text is checked to hold no planted secret.
//
//   bench_redaction [KiB per text, default 1024] [pairs, default 5] [only this shape]

#include <redact/redact.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cstdio>
#include <functional>

namespace {
const QString kSecret = QStringLiteral("S3cr3tPlanted");
constexpr int kLineChars = 4096;

QString repeated(const QString &unit, qsizetype chars)
{
    QString out;
    out.reserve(chars + unit.size());
    while (out.size() < chars) out += unit;
    return out;
}

// The pattern pass that writes its output; the number of hits goes to `hits`.
QString floorPass(const QString &text, qint64 &hits)
{
    static const QRegularExpression re(QStringLiteral("token|password|pwd|secret|ticket|sign|://|%"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(at, m.capturedStart() - at);
        out += QLatin1String("***");
        at = m.capturedEnd();
        ++hits;
    }
    out += QStringView(text).mid(at);
    return out;
}

struct Shape
{
    const char *name;
    QString text;
    std::function<QString(const QString &)> redact;
    std::function<QString(const QString &, qint64 &)> floor;
    int times = 1;  // calls per sample on both sides
};
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype chars = qsizetype(argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024;
    const int pairs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const auto text = [](const QString &input) { return Redact::text(input); };
    QString json = QStringLiteral("{\"list\":[");
    while (json.size() < chars)
        json +=
            QStringLiteral("{\"name\":\"IMG_0001.jpg\",\"nasToken\":\"%1\",\"url\":\"http://h/d?uploadToken=%1&f=1\"},")
                .arg(kSecret);
    json += QStringLiteral("{}]}");
    const QByteArray jsonBytes = json.toUtf8();
    const auto wholePass = [](const QString &input, qint64 &hits) { return floorPass(input, hits); };
    // The line's cut as the product makes it: enough bytes for the line decoded, then cut.
    const auto linePass = [&jsonBytes](const QString &, qint64 &hits) {
        QString head = QString::fromUtf8(jsonBytes.left(qsizetype(kLineChars) * 3 + 4));
        head.truncate(kLineChars);
        return floorPass(head, hits);
    };
    const QList<Shape> shapes{
        {"query", repeated(QStringLiteral("token=") + kSecret + QLatin1Char('&'), chars), text, wholePass},
        {"query-short", repeated(QStringLiteral("token=a&"), chars), text, wholePass},
        {"address", repeated(QStringLiteral("http://a:x"), chars), text, wholePass},
        {"escaped-quotes", repeated(QStringLiteral("token=\"\\\""), chars), text, wholePass},
        {"key-words", repeated(QStringLiteral("token"), chars), text, wholePass},
        {"json-text", json, text, wholePass},
        {"log-line", json, [&jsonBytes](const QString &) { return Redact::json(jsonBytes, kLineChars); }, linePass,
         256},
    };
    for (const Shape &shape : shapes) {
        if (argc > 3 && QByteArray(argv[3]) != shape.name)
            continue;
        const QString pair = QStringLiteral("redaction-") + QLatin1String(shape.name);
        for (int round = 0; round < pairs; ++round) {
            QElapsedTimer timer;
            timer.start();
            qint64 written = 0;
            for (int k = 0; k < shape.times; ++k) {
                const QString masked = shape.redact(shape.text);
                if (masked.contains(kSecret)) {
                    std::fprintf(stderr, "%s kept a secret\n", shape.name);
                    return 1;
                }
                written += masked.size();
            }
            const double project = timer.nsecsElapsed() / 1e9;
            timer.start();
            qint64 hits = 0;
            qint64 floorWritten = 0;
            for (int k = 0; k < shape.times; ++k) floorWritten += shape.floor(shape.text, hits).size();
            const double floor = timer.nsecsElapsed() / 1e9;
            std::printf("sample %s project %.6f written=%lld\nsample %s regex-pass %.6f hits=%lld written=%lld\n",
                        qPrintable(pair), project, written, qPrintable(pair), floor, hits, floorWritten);
            std::fflush(stdout);
        }
    }
    return 0;
}
