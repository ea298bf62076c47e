/*
 * Keeps a count for one named route that increase and decrease move by one, passing the new value
 * to the reporter, if there is one, and then to the log. Outside Android both return before
 * touching the count.
 */
#include "filelist/route_page_mx.h"

#include <protocol/file_list_const/file_list_const.h>

#include <platform/platform_os.h>

RoutePageMx::RoutePageMx(QString routeName, Reporter reporter)
    : m_routeName(std::move(routeName)), m_reporter(std::move(reporter))
{
}

void RoutePageMx::increase()
{
    if (!platform::Platform::isAndroid())
        return;
    ++m_count;
    report("increase");
}

void RoutePageMx::decrease()
{
    if (!platform::Platform::isAndroid())
        return;
    --m_count;
    report("decrease");
}

void RoutePageMx::report(const char *what)
{
    if (m_reporter)
        m_reporter(m_count);
    filePrint(QString::fromLatin1(what) + QStringLiteral(" route: ") + m_routeName + QStringLiteral(" count: ") +
              QString::number(m_count) + QStringLiteral(" ~"));
}
