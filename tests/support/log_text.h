#pragma once

// Everything the app's log has written so far, read back from its files.

#include <core/logger/log.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

namespace testsupport {

// Logs a marker and waits until it is in a file, so every line logged before the call is there
// too; empty when the marker never arrives.
inline QString allLogText()
{
    // Numbered too: two calls in one millisecond would otherwise find the first one's marker.
    static int calls = 0;
    const QString marker = QStringLiteral("log-marker-%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++calls);
    Log::shared().info(QStringLiteral("test"), marker);
    QString text;
    const auto written = [&text, &marker] {
        text.clear();
        const QDir dir(Log::folderPath());
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text.contains(marker);
    };
    return QTest::qWaitFor(written, 10000) ? text : QString();
}

}  // namespace testsupport
