/*
 * Forwards requests for a web page to one process-wide callback, which install() replaces.
 */
#include "module/auth/page/web_page_opener.h"

#include "common/logger/log.h"

namespace {
WebPageOpener::Opener &opener()
{
    // A function-local static is built on first use, so install() works even during the static
    // initialisation of another file.
    static WebPageOpener::Opener s_opener;
    return s_opener;
}
}  // namespace

void WebPageOpener::install(Opener o)
{
    opener() = std::move(o);
}

void WebPageOpener::open(QWidget *context, const QString &url, const QString &title)
{
    if (opener())
        opener()(context, url, title);
    else
        Log::shared().info(QStringLiteral("auth"), QStringLiteral("web page not available: ") + title);
}
