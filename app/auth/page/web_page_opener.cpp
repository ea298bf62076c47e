/*
 * Keeps two replaceable callbacks in function-local statics and forwards page requests to them,
 * writing a log line instead while one is empty.
 */
#include "auth/page/web_page_opener.h"

#include <core/logger/log.h>

namespace {
WebPageOpener::Opener &opener()
{
    static WebPageOpener::Opener s_opener;
    return s_opener;
}

WebPageOpener::PcIntroduceOpener &pcOpener()
{
    static WebPageOpener::PcIntroduceOpener s_opener;
    return s_opener;
}
}  // namespace

void WebPageOpener::install(Opener o, PcIntroduceOpener pcIntroduce)
{
    opener() = std::move(o);
    pcOpener() = std::move(pcIntroduce);
}

QCoro::Task<QVariant> WebPageOpener::open(QWidget *context, QString url, QString title)
{
    if (!opener()) {
        Log::shared().info(QStringLiteral("auth"), QStringLiteral("web page not available: ") + title);
        co_return QVariant();
    }
    // The copy keeps the callable alive while the page is open, even if install() replaces the
    // stored one meanwhile.
    const Opener run = opener();
    co_return co_await run(context, url, title);
}

void WebPageOpener::openPcIntroduce()
{
    if (pcOpener())
        pcOpener()();
    else
        Log::shared().info(QStringLiteral("auth"), QStringLiteral("web page not available: PC introduction"));
}
