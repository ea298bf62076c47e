/*
 * Passes each message on as a signal, channel name first.
 */
#include "webview/internal/script_channel_port.h"

void ScriptChannelPort::postMessage(const QString &channel, const QString &message)
{
    emit messageReceived(channel, message);
}
