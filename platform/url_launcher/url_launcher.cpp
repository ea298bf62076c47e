/*
 * Routes each launch to the installed script or, without one, to QDesktopServices.
 */
#include "platform/url_launcher/url_launcher.h"

#include <QDesktopServices>

namespace platform {

namespace {
std::function<bool(const QUrl &)> &launchScript()
{
    static std::function<bool(const QUrl &)> s;
    return s;
}
}  // namespace

bool UrlLauncher::launch(const QUrl &url)
{
    if (launchScript())
        return launchScript()(url);
    // An invalid url gives false without asking the desktop; a script receives it unchecked.
    return url.isValid() && QDesktopServices::openUrl(url);
}

void UrlLauncher::setScript(std::function<bool(const QUrl &)> s)
{
    launchScript() = std::move(s);
}

}  // namespace platform
