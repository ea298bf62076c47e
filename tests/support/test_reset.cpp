#include "tests/support/test_reset.h"

#include <download/downloader/download_path_util.h>
#include <login/repository/area_lbs_manager.h>
#include <login/repository/auth_repository.h>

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
}

}  // namespace nastest
