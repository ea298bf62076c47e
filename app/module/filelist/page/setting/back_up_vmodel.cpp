/*
 * Builds the shared instance on the first call; it is never deleted.
 */
#include "module/filelist/page/setting/back_up_vmodel.h"

BackUpVModel &BackUpVModel::shared()
{
    static BackUpVModel *instance = new BackUpVModel();
    return *instance;
}
