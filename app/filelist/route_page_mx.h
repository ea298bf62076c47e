#pragma once

#include <QString>

#include <functional>

/**
 * Counts the inner levels a page has open (folders entered, select mode), so that a pop asked
 * for by the host can step back one level instead of closing the page. Only the Android build
 * reports levels; on iOS increase and decrease do nothing. The route observer lives above the
 * pages, so the page hands in the reporter that passes the new count on.
 */
class RoutePageMx
{
public:
    using Reporter = std::function<void(int count)>;

    explicit RoutePageMx(QString routeName = {}, Reporter reporter = {});
    virtual ~RoutePageMx() = default;

    // One back step inside the page, asked for by the route observer on a host pop. Pages that
    // mix this in provide it.
    virtual void execPop() {}

    int count() const { return m_count; }
    void increase();
    void decrease();

private:
    void report(const char *what);

    QString m_routeName;
    Reporter m_reporter;
    int m_count = 0;
};
