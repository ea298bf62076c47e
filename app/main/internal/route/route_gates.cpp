/*
 * Decides whether a feature must be kept from opening: true means refused, and some refusals also
 * show a toast. The answers are worked out anew on each call from the feature list, the user's
 * area and, for some, the login or platform.
 */
#include "main/internal/route/route_gates.h"

#include <login/feature/feature_manager.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/login_state.h>
#include <protocol/file_list_const/file_list_const.h>

#include <platform/platform_os.h>

namespace {
const QString kNotOpen = QStringLiteral("暂未开放此功能");
const QString kNotOn = QStringLiteral("暂未开启此功能");

bool listed(const char *key)
{
    return FeatureManager::featureList().contains(QString::fromLatin1(key));
}

bool area500000()
{
    return AreaLbsManager::instance().isChongqing();
}

bool refuseWith(const QString &toast)
{
    // Showing the toast and answering true in one call lets a gate use it in a return expression;
    // the "&&" before it keeps the toast away when the feature is enabled.
    showToast(toast);
    return true;
}
}  // namespace

namespace RouteGates {

bool refuseAIShade()
{
    return !FeatureManager::isAIShadeEnable() && refuseWith(kNotOpen);
}

bool refuseMyPicture()
{
    return !FeatureManager::isMyPictureEnable() && refuseWith(kNotOpen);
}

bool refuseSharedSpace()
{
    // Listed in the excluded area: refused with a toast. Not listed: refused silently. Listed
    // elsewhere: allowed.
    if (listed("share_space") && area500000())
        return refuseWith(kNotOpen);
    return !listed("share_space");
}

bool refuseCloudReview()
{
    if (listed("cloud_review") && area500000())
        return refuseWith(kNotOpen);
    return !FeatureManager::isCloudReviewEnable();
}

bool refuseWechatBackup()
{
    // The area only matters on iOS here; on other platforms the list alone decides.
    if (listed("wechat_backup") && area500000() && platform::Platform::isIOS())
        return refuseWith(kNotOn);
    return !listed("wechat_backup");
}

bool refuseSmartAlbum(const LoginState *login)
{
    const bool enabled = FeatureManager::isSmartAlbumIsEnable(login);
    if (enabled && area500000())
        return refuseWith(kNotOn);
    return !enabled;
}

bool refuseSubAccount(const LoginState *login)
{
    // Without a login there is no sub-account to refuse, so the answer is false.
    return login && login->account().isSub;
}

}  // namespace RouteGates
