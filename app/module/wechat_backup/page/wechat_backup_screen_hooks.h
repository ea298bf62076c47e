#pragma once

/**
 * Connects the chat-file backup to the screens above it: the engine asks the host to open the
 * mini-program link through the host bridge, and the sign-in creates and the logout clears one
 * engine per user.
 */
class WechatBackupScreenHooks
{
public:
    static void install();
};
