/*
 * Decides which feature tiles the home page offers, in what order, and what a tap on each one
 * leads to. visibleItems() picks the tiles from the NAS feature list and the account's flags,
 * sortAppItems() then moves two of them to set places, and tapOutcome() maps a tile to an action
 * for the caller to carry out. Names, titles and icons come from one table indexed by the enum
 * value. The functions keep no state between calls.
 */
#include "home_data/entity/app_feature_item.h"

#include <QVector>

#include <optional>

namespace AppFeatureItems {

namespace {
struct Entry
{
    const char *name;
    const char *title;
    const char *icon;
};

const Entry &entry(AppFeatureItem item)
{
    // The rows must follow the enumerator values, since int(item) picks the row without a range
    // check; a new feature needs its row at the matching position.
    static const Entry entries[] = {
        {"HomeShare", "公共空间", "assets/images/new_home/ic_shared_space.png"},
        {"MyPicture", "我的照片", "assets/images/new_home/ic_my_picture.png"},
        {"SmartAlbum", "智能相册", "assets/images/new_home/ic_smart_album.png"},
        {"AlbumBackup", "相册备份", "assets/images/new_home/ic_album_backup.png"},
        {"CloudPrint", "云冲印", "assets/images/new_home/ic_cloud_print.png"},
        {"AIShade", "照片着色", "assets/images/new_home/ic_ai_shade.png"},
        {"WxBackup", "微信备份", "assets/images/new_home/ic_wechat_backup.png"},
        {"CloudReview", "云回看录像", "assets/images/new_home/ic_cloud_review.png"},
    };
    return entries[int(item)];
}
}  // namespace

QString title(AppFeatureItem item)
{
    // The titles hold Chinese text and need UTF-8 decoding; names and icon paths are plain ASCII,
    // so Latin-1 does for them.
    return QString::fromUtf8(entry(item).title);
}

QString icon(AppFeatureItem item)
{
    return QString::fromLatin1(entry(item).icon);
}

qint64 priority(AppFeatureItem item)
{
    return int(item);
}

QString toString(AppFeatureItem item)
{
    return QStringLiteral("AppFeatureItem.") + QString::fromLatin1(entry(item).name);
}

QList<AppFeatureItem> visibleItems(const QStringList &featureList, bool isOldAccount, bool smartAlbumEnabled)
{
    // The order of the result is fixed by these tests, not by featureList, and each item is added
    // at most once, which sortAppItems() depends on.
    QList<AppFeatureItem> items;
    if (featureList.contains(QStringLiteral("share_space")))
        items << AppFeatureItem::HomeShare;
    if (featureList.contains(QStringLiteral("my_picture")))
        items << AppFeatureItem::MyPicture;
    // Hidden only for an old account whose smart album is not enabled; featureList has no say in
    // it, nor in AlbumBackup below.
    if (!isOldAccount || smartAlbumEnabled)
        items << AppFeatureItem::SmartAlbum;
    items << AppFeatureItem::AlbumBackup;
    if (featureList.contains(QStringLiteral("image_print")))
        items << AppFeatureItem::CloudPrint;
    if (featureList.contains(QStringLiteral("ai_shade")))
        items << AppFeatureItem::AIShade;
    if (featureList.contains(QStringLiteral("wechat_backup")))
        items << AppFeatureItem::WxBackup;
    if (featureList.contains(QStringLiteral("cloud_review")))
        items << AppFeatureItem::CloudReview;
    return items;
}

QList<AppFeatureItem> sortAppItems(const QList<AppFeatureItem> &items)
{
    // With either of the two missing, the list keeps its order; past this point n is at least 2.
    if (!items.contains(AppFeatureItem::MyPicture) || !items.contains(AppFeatureItem::AIShade))
        return items;
    const int n = int(items.size());
    int picture = 0;
    int shade = 0;
    // Places count from 0. Six or more items put the picture tile at 1 and the shade tile at 5,
    // four or five use 2 and 3, and two or three use the last two places.
    if (n >= 6) {
        picture = 1;
        shade = 5;
    } else if (n >= 4) {
        picture = 2;
        shade = 3;
    } else {
        picture = n - 2;
        shade = n - 1;
    }
    // The two fixed tiles are placed first and the rest fill the gaps in their old order:
    // MyPicture, SmartAlbum, AlbumBackup, AIShade becomes SmartAlbum, AlbumBackup, MyPicture,
    // AIShade.
    QVector<std::optional<AppFeatureItem>> places(n);
    places[picture] = AppFeatureItem::MyPicture;
    places[shade] = AppFeatureItem::AIShade;
    int next = 0;
    for (AppFeatureItem item : items) {
        if (item == AppFeatureItem::MyPicture || item == AppFeatureItem::AIShade)
            continue;
        while (next == picture || next == shade) ++next;
        places[next++] = item;
    }
    QList<AppFeatureItem> sorted;
    // Every place is filled only if the input holds no duplicates: a second MyPicture would be
    // skipped above and leave an empty optional to dereference here.
    for (const auto &place : places) sorted << *place;
    return sorted;
}

TapOutcome tapOutcome(AppFeatureItem item, bool isChongqing)
{
    // Only HomeShare and CloudReview depend on the area; elsewhere they lead to the folder check
    // rather than straight to a page.
    switch (item) {
        case AppFeatureItem::HomeShare:
            return isChongqing ? TapOutcome::refuseInArea : TapOutcome::ensureShareSpace;
        case AppFeatureItem::MyPicture:
            return TapOutcome::openMyPicture;
        case AppFeatureItem::SmartAlbum:
            return TapOutcome::albumSignIn;
        case AppFeatureItem::AlbumBackup:
            return TapOutcome::openAlbumBackup;
        case AppFeatureItem::CloudPrint:
            return TapOutcome::openCloudPrint;
        case AppFeatureItem::AIShade:
            return TapOutcome::openAIShade;
        case AppFeatureItem::WxBackup:
            return TapOutcome::openWechatBackup;
        case AppFeatureItem::CloudReview:
            return isChongqing ? TapOutcome::refuseInArea : TapOutcome::ensureReview;
    }
    // Reached only by a value outside the listed enumerators, which is refused rather than opened.
    return TapOutcome::refuseInArea;
}

}  // namespace AppFeatureItems
