#pragma once

#include <QStringList>

class LoginState;

/**
 * The feature flags of the signed-in user's area. Stateless: every flag reads the feature list of
 * the area configuration held now, so a new sign-in or area is seen at once. The flags closed to
 * sub-accounts ask the login state of the page or object they are for; without one (its user has
 * logged out) the account counts as no sub-account, as a signed-out state does.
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
    static bool expandVolumeIsEnable(const LoginState *login);
    // Never for a sub-account.
    static bool isSmartAlbumIsEnable(const LoginState *login);
    // Smart albums are shown where the feature is on, except in the Chongqing area.
    static bool smartAlbumsShown(const LoginState *login);
    static bool imagePrintIsEnable();
    static bool fileCloneIsEnable();
    static bool activeSuccessDialogIsEnable();
};
