#pragma once

/**
 * Connects the sign-in to the SMB connection state: the settings built after login go to the
 * login state and to the SMB state listener, and logout closes the listener's connection for
 * good. Installed once at start-up; the sign-in itself only calls its service slots.
 */
namespace SmbSignIn {
void install();
}
