#pragma once

#include <QObject>
#include <QString>

/**
 * How code below the widgets puts a short message in front of the user. It only announces the
 * message; the widget area shows it (CommonToast::followNotices, wired at start-up). Without a
 * listener the message is dropped, as in headless use. Emitted synchronously on the caller's thread.
 */
class ToastNotice : public QObject
{
    Q_OBJECT
public:
    static ToastNotice &instance();

    // durationMs: how long the message stays on screen.
    static void show(const QString &message, int durationMs = 1000);

signals:
    void requested(const QString &message, int durationMs);

private:
    ToastNotice() = default;
};
