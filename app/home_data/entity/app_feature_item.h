#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/**
 * The tiles of the home page's "我的应用" grid: which a user sees, in which order they stand and
 * what their taps must check first. Pure rules over the feature list and the account; the page
 * only draws and wires them.
 */
enum class AppFeatureItem { HomeShare, MyPicture, SmartAlbum, AlbumBackup, CloudPrint, AIShade, WxBackup, CloudReview };

namespace AppFeatureItems {

QString title(AppFeatureItem item);
QString icon(AppFeatureItem item);
qint64 priority(AppFeatureItem item);
// "AppFeatureItem." followed by the value's name.
QString toString(AppFeatureItem item);

// The visible tiles in insertion order: by feature key, the smart album by the legacy flag (a
// legacy account sees it only when its switch is on) and the album backup always.
QList<AppFeatureItem> visibleItems(const QStringList &featureList, bool isOldAccount, bool smartAlbumEnabled);

// Display order: with both MyPicture and AIShade visible they take fixed places (so the guide finds
// them one above the other or side by side) and the rest keep their order; otherwise unchanged.
QList<AppFeatureItem> sortAppItems(const QList<AppFeatureItem> &items);

// What a tap does before anything opens.
enum class TapOutcome {
    refuseInArea,      // "暂未开放此功能", nothing else
    ensureShareSpace,  // folder check, then the shared space, then a volume refresh
    openMyPicture,
    albumSignIn,
    openAlbumBackup,
    openCloudPrint,
    openAIShade,
    openWechatBackup,
    ensureReview,  // folder check, then the camera folder, then a volume refresh
};
TapOutcome tapOutcome(AppFeatureItem item, bool isChongqing);

}  // namespace AppFeatureItems
