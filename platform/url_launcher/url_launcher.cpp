#include "platform/url_launcher/url_launcher.h"

#include <QDesktopServices>

namespace platform {

namespace {
std::function<bool(const QUrl &)> &script()
{
    static std::function<bool(const QUrl &)> s;
    return s;
}
}  // namespace

bool UrlLauncher::launch(const QUrl &url)
{
    if (script())
        return script()(url);
    return url.isValid() && QDesktopServices::openUrl(url);
}

void UrlLauncher::setScript(std::function<bool(const QUrl &)> s)
{
    script() = std::move(s);
}

}  // namespace platform
