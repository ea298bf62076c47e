#include "tests/support/test_reset.h"

#include <download/downloader/download_path_util.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>

#include <platform/connectivity.h>
#include <platform/permission/permission_service.h>
#include <platform/photo_library.h>
#include <platform/platform_os.h>

namespace nastest {

void resetProcessState(const ResetScope &scope)
{
    if (scope.login) {
        AuthRepository &repo = AuthRepository::instance();
        repo.clear();
        // A logout keeps a restriction the server reported; a fresh process has none.
        repo.setUserStatus(std::nullopt);
        repo.setLogin(false);
        AreaLbsManager::instance().reset();
        DownloadPathUtil::resetForTest();
    }
    if (scope.platform) {
        platform::Platform::setCurrent(platform::Platform::OS::iOS);
        platform::Connectivity::instance().setScripted(std::nullopt);
        platform::PermissionService::instance().reset();
        platform::PhotoLibrary::instance().setFolder({});
    }
}

}  // namespace nastest
