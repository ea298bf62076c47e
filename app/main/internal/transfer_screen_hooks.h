#pragma once

/**
 * Connects the transfer layer, which has no widgets, to the screens above it: the download
 * permission asked through PermissionProxy, the managers' alerts and the mobile-data question
 * shown by the network-state widget, and finished local files opened by the file-open delegate.
 * Installed once at start-up; installing again replaces the same hooks.
 */
class TransferScreenHooks
{
public:
    static void install();
};
