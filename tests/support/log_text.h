#pragma once

// What the app's log has written, read back from its files. A suite's home is emptied before each
// run (cmake/run_in_empty_home.sh), so the folder holds this run's lines only; LogLines narrows
// that to the lines written while it lives.

#include <core/logger/log.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace testsupport {

namespace detail {
// Logs a marker and waits until it is in a file, so every line logged before is there too; the
// whole folder's text then, or empty when the marker never arrives.
inline QString textThrough(const QString &marker)
{
    Log::shared().info(QStringLiteral("test"), marker);
    QString text;
    const auto written = [&text, &marker] {
        text.clear();
        const QDir dir(Log::folderPath());
        // Files are named by the time they were begun, so name order is the lines' order.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text.contains(marker);
    };
    return QTest::qWaitFor(written, 10000) ? text : QString();
}

inline QString newMarker(const char *kind)
{
    return QStringLiteral("log-%1-%2").arg(QLatin1String(kind), QUuid::createUuid().toString(QUuid::WithoutBraces));
}
}  // namespace detail

// Everything the app's log has written so far in this run; empty when the log cannot be read.
inline QString allLogText()
{
    return detail::textThrough(detail::newMarker("marker"));
}

/**
 * The log's lines from this object's making on: a case reads what it caused, not what an earlier
 * case (or run) wrote. A record is one line (the log escapes line breaks inside it).
 */
class LogLines
{
public:
    LogLines() : m_start(detail::newMarker("from")) { Log::shared().info(QStringLiteral("test"), m_start); }

    // The lines written since, in order; empty when the log cannot be read.
    QStringList lines() const
    {
        const QString end = detail::newMarker("to");
        const QString text = detail::textThrough(end);
        const qsizetype from = text.indexOf(m_start);
        const qsizetype to = text.indexOf(end);
        if (from < 0 || to < from)
            return {};
        QStringList out = text.mid(from, to - from).split(QLatin1Char('\n'));
        out.removeFirst();  // the rest of the start marker's line
        out.removeLast();   // the end marker's line up to the marker
        out.removeAll(QString());
        return out;
    }

    // The lines written since that hold every one of the given texts.
    QStringList linesWith(const QStringList &texts) const
    {
        QStringList out;
        for (const QString &line : lines()) {
            if (std::all_of(texts.cbegin(), texts.cend(), [&line](const QString &t) { return line.contains(t); }))
                out << line;
        }
        return out;
    }

    // The bodies of the requests to a path that were logged since ("data: " on, the part of the
    // record where a request's fields stand), one per request; "" for one logged without a body.
    QStringList requestBodies(const QString &path) const
    {
        static const QString kRequest = QStringLiteral("*** Request *** ");
        QStringList out;
        for (const QString &line : lines()) {
            const qsizetype at = line.indexOf(kRequest);
            if (at < 0)
                continue;
            // "METHOD address", the address ending where the record's next (escaped) line begins.
            const qsizetype urlAt = line.indexOf(QLatin1Char(' '), at + kRequest.size()) + 1;
            qsizetype urlEnd = urlAt;
            while (urlEnd < line.size() && !line.at(urlEnd).isSpace() && line.at(urlEnd) != QLatin1Char('\\')) ++urlEnd;
            if (QUrl(line.mid(urlAt, urlEnd - urlAt)).path() != path)
                continue;
            const qsizetype body = line.indexOf(QStringLiteral("data: "), urlEnd);
            out << (body < 0 ? QString() : line.mid(body));
        }
        return out;
    }

private:
    QString m_start;
};

}  // namespace testsupport
