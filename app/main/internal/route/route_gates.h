#pragma once

/**
 * The feature gates of the route table. Each answers true when its route is refused, and shows the
 * refusal toast itself where the refusal has one; the toast case is decided before the silent one.
 */
namespace RouteGates {
bool refuseAIShade();
bool refuseMyPicture();
bool refuseSharedSpace();
bool refuseCloudReview();
bool refuseWechatBackup();
bool refuseSmartAlbum();
// Sub-accounts may not create or list sub-accounts, nor open the smart albums; no toast.
bool refuseSubAccount();
}  // namespace RouteGates
