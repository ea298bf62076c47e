#pragma once

class LoginState;

/**
 * The feature gates of the route table. Each answers true when its route is refused, and shows the
 * refusal toast itself where the refusal has one; the toast case is decided before the silent one.
 * The gates that depend on the account ask the login state the route table decides on.
 */
namespace RouteGates {
bool refuseAIShade();
bool refuseMyPicture();
bool refuseSharedSpace();
bool refuseCloudReview();
bool refuseWechatBackup();
bool refuseSmartAlbum(const LoginState *login);
// Sub-accounts may not create or list sub-accounts, nor open the smart albums; no toast.
bool refuseSubAccount(const LoginState *login);
}  // namespace RouteGates
