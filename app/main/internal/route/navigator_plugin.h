#pragma once

#include <engine/messenger.h>

#include <QObject>
#include <QPointer>

/**
 * The module's end of the two navigator channels: it reports whether the module can still step
 * back ("updatePopState" on the native channel, not awaited; a failure is only printed) and
 * answers the host's "popPageRoute" on the module's channel by stepping back once. Every call
 * on the module's channel is answered with null.
 */
class NavigatorPlugin : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kNativeChannel = "im.torvik.nas.sdk/nas/navigator/native";
    static constexpr const char *kFlutterChannel = "im.torvik.nas.sdk/nas/navigator/flutter";

    explicit NavigatorPlugin(engine::Messenger *messenger, QObject *parent = nullptr);

    // Installs the call handler on the module's channel.
    void build();
    void updateNativeState(bool canPop);

private:
    QPointer<engine::Messenger> m_messenger;
};
