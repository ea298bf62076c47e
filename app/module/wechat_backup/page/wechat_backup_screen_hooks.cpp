/*
 * Gives WechatBackupManager the function that opens a link: it passes the url to the host through
 * NasEventPlugin and does not wait for the answer.
 */
#include "module/wechat_backup/page/wechat_backup_screen_hooks.h"

#include <common/logger/log.h>
#include <module/wechat_backup/manager/wechat_backup_manager.h>
#include <nas_plugin/nas_event_plugin.h>

void WechatBackupScreenHooks::install()
{
    WechatBackupManager::setSchemeOpener([](const QString &url) {
        // The host's answer is only logged.
        NasEventPlugin::instance().openNative3rdApp(url).then([](const HostCallResult<bool> &result) {
            // Only result.failed is looked at, so "done" says that the call did not fail, not what
            // the host answered.
            Log::shared().info(QStringLiteral("wechatBackup"),
                               QStringLiteral("open_schema_app answered: %1")
                                   .arg(result.failed ? QStringLiteral("failed") : QStringLiteral("done")));
        });
    });
}
