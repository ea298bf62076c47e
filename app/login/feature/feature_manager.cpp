/*
 * Answers each feature flag by looking its key up in the area configuration's feature list at the
 * moment of the call. Nothing is cached here, so two calls may differ if the configuration changed
 * between them. Without a configuration the list is empty and every flag reads false.
 */
#include "login/feature/feature_manager.h"

#include "login/repository/area_lbs_manager.h"
#include "login/repository/login_state.h"

namespace {
bool has(const char *key)
{
    // The match is exact and case-sensitive, so a key must be spelled here just as the
    // configuration spells it.
    return FeatureManager::featureList().contains(QString::fromLatin1(key));
}

bool isSubAccount(const LoginState *login)
{
    return login && login->account().isSub;
}
}  // namespace

QStringList FeatureManager::featureList()
{
    const auto &config = AreaLbsManager::instance().config;
    return config ? config->featureList : QStringList();
}

bool FeatureManager::isAIShadeEnable()
{
    return has("ai_shade");
}

bool FeatureManager::isMyPictureEnable()
{
    return has("my_picture");
}

bool FeatureManager::isCloudReviewEnable()
{
    return has("cloud_review");
}

bool FeatureManager::accountManageIsEnable()
{
    return has("account_manage");
}

bool FeatureManager::wechatBackupIsEnable()
{
    return has("wechat_backup");
}

bool FeatureManager::expandVolumeIsEnable(const LoginState *login)
{
    return !isSubAccount(login) && has("expand_volume");
}

bool FeatureManager::isSmartAlbumIsEnable(const LoginState *login)
{
    return !isSubAccount(login) && has("smart_album");
}

bool FeatureManager::smartAlbumsShown(const LoginState *login)
{
    // Goes through the flag above, so the sub-account rule applies here too.
    return isSmartAlbumIsEnable(login) && !AreaLbsManager::instance().isChongqing();
}

bool FeatureManager::imagePrintIsEnable()
{
    return has("image_print");
}

bool FeatureManager::fileCloneIsEnable()
{
    return has("clone");
}

bool FeatureManager::activeSuccessDialogIsEnable()
{
    return has("active_dialog");
}
