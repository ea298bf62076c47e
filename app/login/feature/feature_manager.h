#pragma once

#include <QStringList>

/**
 * The feature flags of the signed-in user's area. Stateless: every flag reads the feature list of
 * the area configuration held now, so a new sign-in or area is seen at once.
 */
class FeatureManager
{
public:
    // The current feature list; empty without an area configuration.
    static QStringList featureList();

    static bool isAIShadeEnable();
    static bool isMyPictureEnable();
    static bool isCloudReviewEnable();
    static bool accountManageIsEnable();
    static bool wechatBackupIsEnable();
    // Never for a sub-account.
    static bool expandVolumeIsEnable();
    // Never for a sub-account.
    static bool isSmartAlbumIsEnable();
    // Smart albums are shown where the feature is on, except in the Chongqing area.
    static bool smartAlbumsShown();
    static bool imagePrintIsEnable();
    static bool fileCloneIsEnable();
    static bool activeSuccessDialogIsEnable();
};
