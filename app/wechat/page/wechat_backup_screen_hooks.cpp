/*
 * Registers one static function with the backup manager that passes a link on to the host bridge,
 * so it has to run before a link is opened this way. The function captures nothing and depends on
 * no screen's lifetime.
 */
#include "wechat/page/wechat_backup_screen_hooks.h"

#include <bridge/nas_event_plugin.h>
#include <core/logger/log.h>
#include <wechat_data/manager/wechat_backup_manager.h>

void WechatBackupScreenHooks::install()
{
    WechatBackupManager::setSchemeOpener([](const QString &url) {
        // The host's answer is only logged.
        unownedStart(NasEventPlugin::instance().openNative3rdApp(url).then([](const HostCallResult<bool> &result) {
            Log::shared().info(QStringLiteral("wechatBackup"),
                               QStringLiteral("open_schema_app answered: %1")
                                   .arg(result.failed ? QStringLiteral("failed") : QStringLiteral("done")));
        }));
    });
}
