#pragma once

/**
 * Connects the chat-file backup to the screens above it: the engine asks the host to open the
 * mini-program link through the host bridge.
 */
class WechatBackupScreenHooks
{
public:
    static void install();
};
