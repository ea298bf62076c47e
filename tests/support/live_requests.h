#pragma once

#include <http/internal/http_transport.h>

#include <QTest>

namespace testsupport {

// For a fixture's teardown: lets the module's requests still under way end (the servers still
// answer), then records a failure of the running test naming any left, so no request of one case
// reaches into the next. Header-only: the suites that include it link the HTTP layer themselves.
inline void expectNoLiveRequests(const char *file, int line, int graceMs = 5000)
{
    (void)QTest::qWaitFor([] { return HttpTransport::liveRequests().isEmpty(); }, graceMs);
    const QString live = HttpTransport::liveRequests().join(QStringLiteral(", "));
    QTest::qVerify(live.isEmpty(), "HttpTransport::liveRequests().isEmpty()",
                   qPrintable(QStringLiteral("requests still under way: ") + live), file, line);
}

}  // namespace testsupport
