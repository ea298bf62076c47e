// Log redaction of texts of 1 MiB (the size of a large answer body) in the shapes that cost the
// most: query members, addresses, quoted values holding escaped quotes, long runs of key words,
// JSON with secrets, and the HTTP log line's path (a whole body masked and cut to 4096 characters).
// The floor is one pass of a plain regular expression over the same text (the secret words, "://"
// and "%", case-insensitive, every hit counted): the least any redaction that looks at every
// character pays. Rounds of the two alternate; each prints a sample line for bench/lib/report.py
// (pair redaction-<shape>), and the masked text is checked to hold no planted secret.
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

QString repeated(const QString &unit, qsizetype chars)
{
    QString out;
    out.reserve(chars + unit.size());
    while (out.size() < chars) out += unit;
    return out;
}

qint64 floorPass(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("token|password|pwd|secret|ticket|sign|://|%"),
                                       QRegularExpression::CaseInsensitiveOption);
    qint64 hits = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++hits;
    }
    return hits;
}

struct Shape
{
    const char *name;
    QString text;
    std::function<QString(const QString &)> redact;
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
    const QList<Shape> shapes{
        {"query", repeated(QStringLiteral("token=") + kSecret + QLatin1Char('&'), chars), text},
        {"query-short", repeated(QStringLiteral("token=a&"), chars), text},
        {"address", repeated(QStringLiteral("http://a:x"), chars), text},
        {"escaped-quotes", repeated(QStringLiteral("token=\"\\\""), chars), text},
        {"key-words", repeated(QStringLiteral("token"), chars), text},
        {"json-text", json, text},
        {"log-line", json, [&jsonBytes](const QString &) { return Redact::json(jsonBytes, 4096); }},
    };
    for (const Shape &shape : shapes) {
        if (argc > 3 && QByteArray(argv[3]) != shape.name)
            continue;
        const QString pair = QStringLiteral("redaction-") + QLatin1String(shape.name);
        for (int round = 0; round < pairs; ++round) {
            QElapsedTimer timer;
            timer.start();
            const QString masked = shape.redact(shape.text);
            const double project = timer.nsecsElapsed() / 1e9;
            if (masked.contains(kSecret)) {
                std::fprintf(stderr, "%s kept a secret\n", shape.name);
                return 1;
            }
            timer.start();
            const qint64 hits = floorPass(shape.text);
            const double floor = timer.nsecsElapsed() / 1e9;
            std::printf("sample %s project %.6f\nsample %s regex-pass %.6f hits=%lld\n", qPrintable(pair), project,
                        qPrintable(pair), floor, hits);
            std::fflush(stdout);
        }
    }
    return 0;
}
