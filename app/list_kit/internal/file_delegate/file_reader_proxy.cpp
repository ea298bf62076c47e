/*
 * Both open methods make the same test, Android and not supportInnerReader(), and push a preview
 * route when it fails. When it holds, the online method ends in a toast, while the local one
 * starts a coroutine that asks the host to open the file and shows a toast if that fails. The test
 * rests on package information that the single instance reads when it is built.
 */
#include "list_kit/internal/file_delegate/file_reader_proxy.h"

#include <bridge/nas_event_plugin.h>
#include <core/config/config.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/global.h>

#include <platform/platform_os.h>

FileReaderProxy &FileReaderProxy::instance()
{
    static FileReaderProxy proxy;
    return proxy;
}

FileReaderProxy::FileReaderProxy() : m_packageInfo(platform::AppInfo::current()) {}

// False as well when the package information is missing, so on Android a document then takes the
// path without the inner reader. The platform is not tested here; the open methods do that.
bool FileReaderProxy::supportInnerReader() const
{
    return m_packageInfo && m_packageInfo->packageName == Config::operatorHostAppId();
}

bool FileReaderProxy::isDemoApp() const
{
    if (!m_packageInfo)
        return false;
    if (platform::Platform::isAndroid())
        return m_packageInfo->packageName == Config::operatorHostAppId();
    return m_packageInfo->packageName == Config::demoHostAppId();
}

void FileReaderProxy::openFileOnline(const NasFile &file)
{
    if (platform::Platform::isAndroid() && !supportInnerReader()) {
        showToast(QStringLiteral("暂不支持文档在线预览，请先下载到本地后打开"));
        return;
    }
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pushNamed(QStringLiteral("/preview/doc/online"), QVariant::fromValue(file));
}

void FileReaderProxy::openFileLocal(const QVariantMap &args)
{
    if (platform::Platform::isAndroid() && !supportInnerReader()) {
        // openLocalWithHost takes the map by value, so its coroutine keeps a copy after the
        // caller's args are gone.
        unownedStart(openLocalWithHost(args));
        return;
    }
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pushNamed(QStringLiteral("/preview/doc/local"), args);
}

QCoro::Task<> FileReaderProxy::openLocalWithHost(QVariantMap args)
{
    const QString name = args.value(QStringLiteral("filename")).toString();
    const QString path = args.value(QStringLiteral("filePath")).toString();
    const HostCallResult<bool> opened = co_await NasEventPlugin::instance().openDocumentWith3rdApp(name, path);
    if (!opened.value)
        showToast(QStringLiteral("打开文件失败，请安装第三方文件阅读器"));
}
