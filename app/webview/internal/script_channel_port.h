#pragma once

#include <QObject>
#include <QString>

/**
 * The one object the page's script shim talks to over the web channel: every channel's messages
 * arrive here with the channel's name. Runs on the UI thread.
 */
class ScriptChannelPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void postMessage(const QString &channel, const QString &message);

signals:
    void messageReceived(const QString &channel, const QString &message);
};
